/*
 * locks.cpp -- CSimpleLock, CReadWriteLock and the data arrays' memory lock.
 */
#include "core/locks.h"

#include "core/message.h"

// Constant-initialised: ready before any dynamic initialisation, whatever
// the order in which the units' static objects are constructed.
constinit CSimpleLock CDataArray::m_MemoryLock(false, 4000);
int32_t CDataArrayInit::m_ObjectCount;

static CDataArrayInit sDataArrayInit;

CSimpleLock::~CSimpleLock()
{
    // A non-owning lock keeps its region to the end: static objects of
    // other units may still take it while the process exits.
    if (!m_Owns) return;
    m_Created = 0;
    pthread_mutex_destroy(&m_Region);
}

void CSimpleLock::Initialize(uint32_t timeout) const
{
    // The region is kept rather than replaced: a thread may be inside it.
    m_Timeout = timeout;
    m_Created = 1;
}

void CSimpleLock::Finish() const
{
    m_Created = 0;
}

void CSimpleLock::Lock() const
{
    if (int rc = pthread_mutex_lock(&m_Region); rc != 0)
        CP_CORE_ERRORC("[LOCK] cannot enter critical region", -rc, "CSimpleLock::Lock");
}

void CSimpleLock::Unlock() const
{
    if (int rc = pthread_mutex_unlock(&m_Region); rc != 0)
        CP_CORE_ERRORC("[LOCK] cannot leave critical region", -rc, "CSimpleLock::Unlock");
}

CDataArrayInit::CDataArrayInit()
{
    if (++m_ObjectCount == 1) CDataArray::m_MemoryLock.Initialize(4000);
}

CDataArrayInit::~CDataArrayInit()
{
    if (--m_ObjectCount == 0) CDataArray::m_MemoryLock.Finish();
}
