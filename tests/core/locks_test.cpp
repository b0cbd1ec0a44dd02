#include "core/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// Plain counters changed under the lock: a lost update (or a report from
// ThreadSanitizer) shows a lock that does not exclude.
TEST(SimpleLock, ExcludesOtherThreadsAndNests)
{
    for (CSimpleLock *lock : {new CSimpleLock(true, 4000), &CDataArray::m_MemoryLock}) {
        SCOPED_TRACE(lock->Owns() ? "owning" : "data arrays' memory lock");
        EXPECT_TRUE(lock->IsCreated());
        long a = 0, b = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; t++)
            threads.emplace_back([&] {
                for (int i = 0; i < 20000; i++) {
                    std::lock_guard<CSimpleLock> g(*lock);
                    {
                        std::lock_guard<CSimpleLock> again(*lock);  // nested entry
                        a++;
                    }
                    b = a;
                }
            });
        for (std::thread &t : threads) t.join();
        EXPECT_EQ(a, 80000);
        EXPECT_EQ(b, 80000);
        if (lock != &CDataArray::m_MemoryLock) delete lock;
    }
}

TEST(SimpleLock, DataArrayInitCountsItsObjects)
{
    const int32_t before = CDataArrayInit::m_ObjectCount;
    ASSERT_GE(before, 1);  // this program's own static object
    {
        CDataArrayInit second;
        EXPECT_EQ(CDataArrayInit::m_ObjectCount, before + 1);
    }
    EXPECT_EQ(CDataArrayInit::m_ObjectCount, before);
    EXPECT_TRUE(CDataArray::m_MemoryLock.IsCreated());  // not finished while objects remain
}

TEST(ReadWriteLock, ReadersShareWritersExclude)
{
    CReadWriteLock rw;

    // Two readers hold the lock at the same time.
    std::atomic<int> inside{0};
    auto reader = [&] {
        rw.LockReader();
        inside++;
        for (int i = 0; i < 5000 && inside.load() < 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(inside.load(), 2);
        rw.ReleaseReader();
    };
    std::thread r1(reader), r2(reader);
    r1.join();
    r2.join();

    // A writer waits for the writer before it, and readers wait for it.
    rw.LockWriter();
    std::atomic<bool> writerIn{false}, readerIn{false};
    std::thread w([&] {
        rw.LockWriter();
        writerIn = true;
        rw.ReleaseWriter();
    });
    std::thread r([&] {
        rw.LockReader();
        readerIn = true;
        rw.ReleaseReader();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(writerIn.load());
    EXPECT_FALSE(readerIn.load());
    rw.ReleaseWriter();
    w.join();
    r.join();
    EXPECT_TRUE(writerIn.load());
    EXPECT_TRUE(readerIn.load());

    // Readers always see both halves of a writer's change.
    long a = 0, b = 0;
    std::atomic<int> torn{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; t++) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                rw.LockWriter();
                a++;
                b++;
                rw.ReleaseWriter();
            }
        });
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                rw.LockReader();
                if (a != b) torn++;
                rw.ReleaseReader();
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(a, 40000);
    EXPECT_EQ(torn.load(), 0);
}
