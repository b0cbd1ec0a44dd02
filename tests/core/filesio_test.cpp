// File references: logical end of file and position, tag heads, and the
// asynchronous requests with their delivery on the main thread.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/message.h"
#include "core/core.h"
#include "core/input.h"
#include "core/shell.h"
#include "platform/display.h"
#include "support/support.h"

class FilesIO : public ::testing::Test {
protected:
    void SetUp() override
    {
        TEST_RESET_CORE();
        dir = TEST_TEMP_DIR("fio");
        ASSERT_EQ(FT_PATH_TO_SPEC(dir.c_str(), &folder, 1), 0);
    }
    CP_FSSPEC in(const char *name)
    {
        CP_FSSPEC s = folder;
        memcpy(s.name, TEST_PSTR(name), strlen(name) + 1);
        return s;
    }
    FT_FILEREF *writer(const char *name, int32_t append = 0)
    {
        FT_FILEREF *r = nullptr;
        const CP_FSSPEC s = in(name);
        EXPECT_EQ(FT_W_OPEN_EXTENDED(&s, CP_FOURCC("KeLd"), CP_FOURCC("TEXT"), &r, 0, append), 1);
        return r;
    }
    FT_FILEREF *reader(const char *name)
    {
        FT_FILEREF *r = nullptr;
        const CP_FSSPEC s = in(name);
        EXPECT_EQ(FT_R_OPEN_EXTENDED(&s, &r, 0), 1);
        return r;
    }
    std::vector<uint8_t> bytes(const char *name) { return TEST_READ_FILE(dir + "/" + name); }
    std::string dir;
    CP_FSSPEC folder{};
};

TEST_F(FilesIO, LogicalEndOfFileBecomesRealAtWriteAndClose)
{
    // Setting the end alone, then closing, gives that many bytes.
    FT_FILEREF *r = writer("eof");
    EXPECT_EQ(FT_W_SET_EOF(r, 100), 1);
    EXPECT_EQ(FT_W_CLOSE_EXTENDED(&r), 1);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(bytes("eof").size(), 100u);

    // A write past the real end after the end was moved out.
    r = writer("gap");
    FT_W_SET_EOF(r, 300);
    FT_SET_FPOS(r, 200);
    ASSERT_EQ(FT_W_WRITEOBJ(r, 4, "abcd"), 1);
    uint64_t pos = 0;
    FT_GET_FPOS(r, &pos);
    EXPECT_EQ(pos, 204u);
    EXPECT_EQ(FT_GET_EOF(r), 300u);
    FT_W_CLOSE_EXTENDED(&r);
    std::vector<uint8_t> b = bytes("gap");
    ASSERT_EQ(b.size(), 300u);
    EXPECT_EQ(std::string(b.begin() + 200, b.begin() + 204), "abcd");
    EXPECT_EQ(b[199], 0);

    // Opening without append cuts the file to what is written now; append
    // continues at its end; pulling the end in pulls the position back.
    r = writer("gap");
    FT_W_WRITEOBJ(r, 3, "xyz");
    FT_W_CLOSE_EXTENDED(&r);
    EXPECT_EQ(bytes("gap"), (std::vector<uint8_t>{'x', 'y', 'z'}));
    r = writer("gap", 1);
    FT_W_WRITEOBJ(r, 2, "!!");
    FT_W_SET_EOF(r, 4);
    FT_GET_FPOS(r, &pos);
    EXPECT_EQ(pos, 4u);
    FT_W_CLOSE_EXTENDED(&r);
    EXPECT_EQ(bytes("gap"), (std::vector<uint8_t>{'x', 'y', 'z', '!'}));

    // Reading past the end fails, and the position has moved anyway.
    r = reader("gap");
    char buf[8];
    EXPECT_EQ(FT_R_READOBJ(r, 8, buf), 0);
    FT_GET_FPOS(r, &pos);
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(FT_R_READOBJ(r, 0, buf), 1);
    FT_R_CLOSE(&r);
    EXPECT_EQ(FT_R_CLOSE(&r), 0);   // a null reference
}

TEST_F(FilesIO, TagHeadsAreBigEndianOnDisk)
{
    FT_FILEREF *r = writer("tags");
    const uint16_t data[2] = {0x0102, 0x0304};
    ASSERT_EQ(FT_W_WRITE(r, CP_FOURCC("pref"), 2, 2, data), 1);
    ASSERT_EQ(FT_W_WRITE(r, CP_FOURCC("desc"), 0x01020304, 0, nullptr), 1);
    FT_W_CLOSE_EXTENDED(&r);
    const std::vector<uint8_t> want = {'p', 'r', 'e', 'f', 0, 0, 0, 2, 0, 0, 0, 2, 0x02, 0x01, 0x04, 0x03,
                                       'd', 'e', 's', 'c', 1, 2, 3, 4, 0, 0, 0, 0};
    EXPECT_EQ(bytes("tags"), want);
    r = reader("tags");
    FT_TAG t{};
    ASSERT_EQ(FT_R_READTAG(r, &t), 1);
    EXPECT_EQ(t.tag, CP_FOURCC("pref"));
    EXPECT_EQ(t.size, 2u);
    EXPECT_EQ(t.count, 2u);
    FT_SET_FPOS(r, 16);
    ASSERT_EQ(FT_R_READTAG(r, &t), 1);
    EXPECT_EQ(t.size, 0x01020304u);
    FT_R_CLOSE(&r);
}

TEST_F(FilesIO, OpenFailures)
{
    const uint32_t before = CP_CORE_MESSAGE_PENDING();
    FT_FILEREF *r = reinterpret_cast<FT_FILEREF *>(1);
    const CP_FSSPEC missing = in("missing");
    EXPECT_EQ(FT_R_OPEN_EXTENDED(&missing, &r, 0), 0);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before);   // reading reports nothing
    const CP_FSSPEC bad = in("..");
    EXPECT_EQ(FT_W_OPEN_EXTENDED2(&bad, 0, 0, &r, 0, 0, 0), 0);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before);
    EXPECT_EQ(FT_W_OPEN_EXTENDED(&bad, 0, 0, &r, 0, 0), 0);
    EXPECT_EQ(CP_CORE_MESSAGE_PENDING(), before + 1);
    EXPECT_EQ(r, nullptr);
}

// Flushes begun together, through descriptors of their own, each end with
// their files' bytes, whatever order they are waited for in.
TEST_F(FilesIO, SyncsBegunTogetherEachEndWithTheirFilesClosed)
{
    constexpr int kFiles = 12;
    const auto name = [](int i) { return "s" + std::to_string(i); };
    const auto data = [](int i) { return std::vector<uint8_t>(100 + i, uint8_t(i)); };
    std::vector<FT_SYNC_RUNNING *> syncs;
    for (int i = 0; i < kFiles; i++) {
        FT_FILEREF *w = writer(name(i).c_str());
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(FT_W_WRITEOBJ(w, uint32_t(data(i).size()), data(i).data()), 1);
        syncs.push_back(FT_W_SYNC_START(w));
        FT_W_CLOSE_EXTENDED(&w);
        ASSERT_NE(syncs.back(), nullptr);
    }
    for (int i = kFiles - 1; i >= 0; i--) EXPECT_EQ(FT_W_SYNC_WAIT(syncs[i]), 1) << i;
    for (int i = 0; i < kFiles; i++) EXPECT_EQ(bytes(name(i).c_str()), data(i)) << i;
    EXPECT_EQ(FT_W_SYNC_START(nullptr), nullptr);
    EXPECT_EQ(FT_W_SYNC_WAIT(nullptr), 0);
    EXPECT_EQ(FT_W_SYNC_DONE(nullptr), 0);
}

namespace {
struct Got {
    int32_t result = 1;
    int64_t count = -5;
    int calls = 0;
    std::thread::id thread;
};
Got sGot[4];
std::atomic<bool> sRelease;
void holdWorker(int32_t, int64_t, uint32_t)
{
    while (!sRelease) std::this_thread::yield();
}
void record(int32_t result, int64_t count, uint32_t refcon)
{
    sGot[refcon].result = result;
    sGot[refcon].count = count;
    sGot[refcon].thread = std::this_thread::get_id();
    sGot[refcon].calls++;
}
}  // namespace

TEST_F(FilesIO, AsyncCallbacksArriveOnTheMainThreadOneAPass)
{
    for (Got &g : sGot) g = Got{};
    TEST_WRITE_FILE(dir + "/src", std::vector<uint8_t>(1000, 7));
    FT_FILEREF *a = reader("src");
    FT_FILEREF *b = reader("src");
    uint8_t ba[600], bb[600];
    // One request at a time: while the first one's completion runs (held
    // here), a second is refused.
    sRelease = false;
    ASSERT_EQ(FT_ASYNC_READOBJ(a, 0, 10, ba, FT_ASYNC_AT_COMPLETION, holdWorker, 0), 1);
    EXPECT_EQ(FT_ASYNC_READOBJ(a, 0, 10, ba, 0, record, 0), 0);
    sRelease = true;
    FT_ASYNC_ABORT(a);
    ASSERT_EQ(FT_ASYNC_READOBJ(a, 100, 600, ba, 0, record, 0), 1);
    ASSERT_EQ(FT_ASYNC_READOBJ(b, 500, 600, bb, 0, record, 1), 1);   // runs past the end
    FT_ASYNC_ABORT(a);
    FT_ASYNC_ABORT(b);
    EXPECT_EQ(sGot[0].calls + sGot[1].calls, 0);   // finished, not yet delivered
    // The "File I/O" hook hands over one callback per pass.
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    EXPECT_EQ(sGot[0].calls + sGot[1].calls, 1);
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    EXPECT_EQ(sGot[0].calls, 1);
    EXPECT_EQ(sGot[1].calls, 1);
    EXPECT_EQ(sGot[0].result, 0);
    EXPECT_EQ(sGot[0].count, 600);
    EXPECT_EQ(sGot[0].thread, std::this_thread::get_id());
    EXPECT_EQ(sGot[1].result, FT_ERR_ASYNC_READ);
    EXPECT_EQ(ba[599], 7);
    uint64_t pos = 0;
    FT_GET_FPOS(a, &pos);
    EXPECT_EQ(pos, 700u);

    // Flag 1: the callback comes from the completion itself.
    ASSERT_EQ(FT_ASYNC_READOBJ(a, FT_POS_CURRENT, 300, ba, FT_ASYNC_AT_COMPLETION, record, 2), 1);
    FT_ASYNC_ABORT(a);
    EXPECT_EQ(sGot[2].calls, 1);
    EXPECT_EQ(sGot[2].count, 300);
    EXPECT_NE(sGot[2].thread, std::this_thread::get_id());
    // A count of 0 needs no worker: the callback comes at once.
    ASSERT_EQ(FT_ASYNC_READOBJ(a, 5, 0, ba, 0, record, 3), 1);
    EXPECT_EQ(sGot[3].calls, 1);
    FT_GET_FPOS(a, &pos);
    EXPECT_EQ(pos, 5u);
    FT_R_CLOSE(&a);
    FT_R_CLOSE(&b);
}

TEST_F(FilesIO, BlockCopyAndPatternScan)
{
    std::vector<uint8_t> data(70000);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 31 + (i >> 8));
    TEST_WRITE_FILE(dir + "/src", data);
    FT_FILEREF *s = reader("src");
    FT_FILEREF *d = writer("dst");
    FT_SET_FPOS(s, 1000);
    EXPECT_EQ(FT_ASYNC_COPY_BLOCK(s, d, 0, nullptr, 0), 0);
    ASSERT_EQ(FT_ASYNC_COPY_BLOCK(s, d, 60000, nullptr, 0), 1);   // waits: three blocks
    FT_W_CLOSE_EXTENDED(&d);
    EXPECT_EQ(bytes("dst"), std::vector<uint8_t>(data.begin() + 1000, data.begin() + 61000));

    // A pattern across the seam of two windows is found at its offset.
    const uint8_t mark[] = {0xFE, 0xED, 0xFA, 0xCE};
    memcpy(&data[25598], mark, 4);
    TEST_WRITE_FILE(dir + "/scan", data);
    FT_FILEREF *r = reader("scan");
    uint64_t found = 0;
    FT_SET_FPOS(r, 10);
    ASSERT_EQ(FT_ASYNC_PATTERN_SCAN(r, mark, 4, &found, nullptr, 0), 1);
    EXPECT_EQ(found, 25598u);
    FT_SET_FPOS(r, 25599);   // past it: not found, through the callback
    for (Got &g : sGot) g = Got{};
    ASSERT_EQ(FT_ASYNC_PATTERN_SCAN(r, mark, 4, nullptr, record, 0), 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!sGot[0].calls && std::chrono::steady_clock::now() < deadline) {
        CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(sGot[0].result, FT_ERR_NOT_FOUND);
    EXPECT_EQ(sGot[0].count, -1);
    FT_SET_FPOS(r, 70000 - 3);   // fewer bytes left than the pattern
    EXPECT_EQ(FT_ASYNC_PATTERN_SCAN(r, mark, 4, &found, nullptr, 0), 0);
    FT_R_CLOSE(&r);
    FT_R_CLOSE(&s);
}

// A waiting block copy sleeps while the worker is busy with another
// reference's request, held here until the copy is seen asleep.
TEST_F(FilesIO, WaitingCopySleepsWhileTheWorkerIsBusy)
{
    TEST_WRITE_FILE(dir + "/src", std::vector<uint8_t>(3000, 9));
    FT_FILEREF *a = reader("src");
    FT_FILEREF *s = reader("src");
    FT_FILEREF *d = writer("dst");
    uint8_t ba[10];
    sRelease = false;
    ASSERT_EQ(FT_ASYNC_READOBJ(a, 0, 10, ba, FT_ASYNC_AT_COMPLETION, holdWorker, 0), 1);
    std::atomic<bool> asleep{false};
    std::thread releaser([&asleep, waiter = TEST_THREAD_ID()] {
        asleep = TEST_WAIT_ASLEEP(waiter, 20);
        sRelease = true;
    });
    struct timespec t0, t1;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t0);
    const int32_t copied = FT_ASYNC_COPY_BLOCK(s, d, 3000, nullptr, 0);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t1);
    releaser.join();
    EXPECT_EQ(copied, 1);
    EXPECT_TRUE(asleep.load()) << "a spinning wait never sleeps";
    const int64_t cpuNs = (t1.tv_sec - t0.tv_sec) * 1000000000LL + (t1.tv_nsec - t0.tv_nsec);
    EXPECT_LT(cpuNs, 60 * 1000000LL);
    FT_W_CLOSE_EXTENDED(&d);
    EXPECT_EQ(bytes("dst"), std::vector<uint8_t>(3000, 9));
    FT_R_CLOSE(&a);
    FT_R_CLOSE(&s);
}

// Escape or Command-period waiting behind other input cancels; only the
// key is taken from the queue. A waiting block copy or pattern scan then
// stops, and the copy leaves nothing of itself in the destination.
TEST_F(FilesIO, UserCancelStopsWaitingCopiesAndScans)
{
    PLAT_FLUSH_EVENTS();
    const struct {
        uint16_t key, modifiers;
        bool cancels;
    } keys[] = {{27, 0, true}, {'.', CP_MOD_CMD, true}, {'.', 0, false}, {'x', CP_MOD_CMD, false}};
    for (const auto &k : keys) {
        SCOPED_TRACE(k.key);
        PLAT_EVENT mouse, key;
        mouse.kind = PLAT_EV_MOUSE_DOWN;
        mouse.h = 17;
        key.kind = PLAT_EV_KEY_DOWN;
        key.keyCode = k.key;
        key.modifiers = k.modifiers;
        PLAT_POST_EVENT(mouse);
        PLAT_POST_EVENT(key);
        CP_CORE_YIELD_TO_OS();
        EXPECT_EQ(CP_CORE_USER_ABORTED(), k.cancels ? 1 : 0);
        EXPECT_EQ(PLAT_EVENTS_PENDING(), k.cancels ? 1 : 2);
        PLAT_EVENT first;
        ASSERT_EQ(PLAT_TAKE_EVENT(&first), 1);
        EXPECT_EQ(first.kind, PLAT_EV_MOUSE_DOWN);
        EXPECT_EQ(first.h, 17);
        PLAT_FLUSH_EVENTS();
        CP_CORE_YIELD_TO_OS();
        EXPECT_EQ(CP_CORE_USER_ABORTED(), 0) << "one cancel, answered until the next look";
    }

    std::vector<uint8_t> big(8 << 20, 0x5A);
    TEST_WRITE_FILE(dir + "/big", big);
    PLAT_EVENT esc;
    esc.kind = PLAT_EV_KEY_DOWN;
    esc.keyCode = 27;
    FT_FILEREF *s = reader("big");
    FT_FILEREF *d = writer("copy");
    PLAT_POST_EVENT(esc);
    EXPECT_EQ(FT_ASYNC_COPY_BLOCK(s, d, uint32_t(big.size()), nullptr, 0), 0);
    EXPECT_EQ(FT_GET_EOF(d), 0u);
    ASSERT_EQ(FT_W_CLOSE_EXTENDED(&d), 1);
    EXPECT_TRUE(bytes("copy").empty());

    const uint8_t absent[] = {1, 2, 3};
    uint64_t found = 0;
    FT_SET_FPOS(s, 0);
    PLAT_POST_EVENT(esc);
    EXPECT_EQ(FT_ASYNC_PATTERN_SCAN(s, absent, 3, &found, nullptr, 0), 0);
    EXPECT_EQ(PLAT_EVENTS_PENDING(), 0);
    FT_R_CLOSE(&s);
}
