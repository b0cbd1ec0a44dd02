/*
 * locks.h -- locks of the class-based core: CSimpleLock, CReadWriteLock,
 * and the static init object of the data arrays' shared memory lock.
 *
 * CSimpleLock is a critical region: one thread at a time, and the thread
 * inside may enter again (entries nest, each Unlock leaves one). Its
 * region is a mutex held in the object itself, so it exists from
 * construction on: nothing is created lazily when two threads take a
 * fresh lock at once, and a lock with static storage is ready before any
 * static constructor of another unit runs (the constructor is constexpr).
 *
 * The "created" flag keeps the lock's life cycle as its users see it: an
 * owning lock is created at construction; a non-owning one (the data
 * arrays' memory lock) only by Initialize and is finished by Finish.
 * Taking a lock that is not created still excludes.
 *
 * CReadWriteLock lets any number of readers in at once, or one writer.
 * Neither kind may be taken again by a thread that already holds it as a
 * writer, and a reader must not ask for the writer lock without first
 * releasing its reader lock.
 */
#pragma once
#include <pthread.h>

#include <cstdint>
#include <shared_mutex>

class CSimpleLock {
public:
    constexpr CSimpleLock(bool owns, uint32_t timeout)
        : m_Owns(owns), m_Timeout(timeout), m_Created(owns) {}
    virtual ~CSimpleLock();

    // Marks the region created; the time-out is kept but not used (the
    // region is always entered without a time limit).
    void Initialize(uint32_t timeout) const;
    // Marks the region finished; a later Lock still excludes.
    void Finish() const;

    // Enters the region without a time limit; nests on the same thread.
    void Lock() const;
    void Unlock() const;
    // std::lock_guard and friends.
    void lock() const { Lock(); }
    void unlock() const { Unlock(); }

    bool IsCreated() const { return m_Created != 0; }
    bool Owns() const { return m_Owns != 0; }

private:
    int32_t m_Owns;
    mutable uint32_t m_Timeout;
    mutable pthread_mutex_t m_Region = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    mutable int32_t m_Created;
};

class CReadWriteLock {
public:
    CReadWriteLock() = default;
    virtual ~CReadWriteLock() = default;
    CReadWriteLock(const CReadWriteLock &) = delete;
    CReadWriteLock &operator=(const CReadWriteLock &) = delete;

    void LockReader() const { m_Lock.lock_shared(); }
    void ReleaseReader() const { m_Lock.unlock_shared(); }
    void LockWriter() const { m_Lock.lock(); }
    void ReleaseWriter() const { m_Lock.unlock(); }

private:
    mutable std::shared_mutex m_Lock;
};

// The data arrays' shared memory lock. It does not own its region: the
// first CDataArrayInit object creates it, the last one finishes it.
class CDataArray {
public:
    static CSimpleLock m_MemoryLock;
};

class CDataArrayInit {
public:
    CDataArrayInit();
    ~CDataArrayInit();
    CDataArrayInit(const CDataArrayInit &) = delete;
    CDataArrayInit &operator=(const CDataArrayInit &) = delete;
    static int32_t m_ObjectCount;
};
