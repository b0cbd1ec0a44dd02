/*
 * trans.cpp -- the transaction queue of a base: requests, ends, and the
 * begin, step and end calls the job scheduler makes.
 */
#include "db/trans.h"

#include "core/core.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/pools.h"
#include "db/record.h"
#include "platform/ticks.h"

namespace {

// Calls a hook and logs it when it took longer than NTM_SLOW_HOOK_TICKS.
int32_t callHook(NTM_TRANS *t, int32_t msg, const char *what)
{
    const uint32_t start = PLAT_TICKS();
    // The earlier value is put back afterwards, so when a hook is called while one is already
    // running, the inner return does not clear the mark of the outer.
    const uint8_t outer = t->inHook;
    t->inHook = 1;
    // A transaction without a hook counts as answering 1, so a null hook never drops it at the
    // begin message.
    const int32_t answer = t->hook ? t->hook(t->number, msg, t->userData) : 1;
    t->inHook = outer;
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
    // 32.
    const uint32_t took = PLAT_TICKS() - start;
    if (took > NTM_SLOW_HOOK_TICKS) _NTM_LOG_SLOW_HOOK(what, took, reinterpret_cast<uintptr_t>(t->hook), nullptr);
    return answer;
}

void freeEntry(NTM_BASE *base, NTM_TRANS *t)
{
    // The base must let go of the entry before the pool takes it back, or later calls would read a
    // released entry as current.
    if (base->transRunning == t) base->transRunning = nullptr;
    MEM_POOL_FREE(base->transPool, t);
}

}  // namespace

int32_t _NTM_TRANS_QUEUE_INIT(NTM_BASE *base)
{
    base->transPool = MEM_POOL_NEW(sizeof(NTM_TRANS), NTM_TRANS_POOL_KEEP, 0);
    return base->transPool != nullptr;
}

void _NTM_TRANS_QUEUE_DISPOSE(NTM_BASE *base)
{
    if (!base->transPool) return;
    while (NTM_TRANS *t = base->transQueue) {
        MEM_LLD_UNLINK(t, &base->transQueue);
        MEM_POOL_FREE(base->transPool, t);
    }
    base->transWaiting = 0;
    // The current entry is not in the queue, so the loop above missed it; it has to go back before
    // its pool is disposed.
    if (base->transRunning) freeEntry(base, base->transRunning);
    MEM_POOL_DISPOSE(&base->transPool);
}

uint32_t _NTM_TRANS_NEXT_NUMBER(NTM_BASE *base)
{
    // After 0xFFFFFFFC comes 0xFFFFFFFD; the call after that resets the counter to 0 and returns
    // 1, so 0 is never handed out.
    if (base->lastTrans > NTM_TRANS_LAST_NUMBER - 1) base->lastTrans = 0;
    return ++base->lastTrans;
}

uint32_t NTM_BASE_TRANSACTION_REQUEST(uint32_t baseID, NTM_TRANS_HOOK hook, uintptr_t userData, uint32_t flags)
{
    NTM_BASE *base = NTM_BASE_FIND(baseID);
    if (!base) return 0;
    auto *t = static_cast<NTM_TRANS *>(MEM_POOL_GET(base->transPool, 1));
    if (!t) {
        NTM_LOG_MESSAGE("Out of memory", "transaction pool", 0, -1, NTM_LOG_GENERAL, nullptr);
        return 0;
    }
    CP_CORE_YIELD_NO_SLEEP();
    MEM_LLD_LINK_END(t, &base->transQueue);
    if (++base->transWaiting > base->transWaitingMax) base->transWaitingMax = base->transWaiting;
    t->finished = 0;
    t->inHook = 0;
    t->number = _NTM_TRANS_NEXT_NUMBER(base);
    t->flags = flags;
    t->hook = hook;
    t->userData = userData;
    return t->number;
}

uint32_t NTM_BASE_TRANSACTION_GET_CURRENT(uint32_t baseID)
{
    const NTM_BASE *base = NTM_BASE_FIND(baseID);
    return base && base->transRunning ? base->transRunning->number : 0;
}

void NTM_BASE_TRANSACTION_END(uint32_t baseID, uint32_t number)
{
    NTM_BASE *base = NTM_BASE_FIND(baseID);
    if (!base || number == 0) return;
    if (base->transRunning && base->transRunning->number == number) {
        // Only marked, not freed: the call may come from the transaction's own hook, and callHook
        // still writes to the entry when that hook returns.
        base->transRunning->finished = 1;
        CP_CORE_YIELD_NO_SLEEP();
        return;
    }
    for (NTM_TRANS *t = base->transQueue; t; t = t->next) {
        if (t->number != number) continue;
        MEM_LLD_UNLINK(t, &base->transQueue);
        base->transWaiting--;
        MEM_POOL_FREE(base->transPool, t);
        return;
    }
}

NTM_TRANS *_NTM_TRANS_CHOOSE(const NTM_BASE *base)
{
    NTM_TRANS *head = base->transQueue;
    // With A and B yielding and C not, the queue A, B, C gives C, while A, B alone gives A.
    if (!head || !(head->flags & NTM_TRANS_F_YIELD)) return head;
    for (NTM_TRANS *t = head->next; t; t = t->next)
        if (!(t->flags & NTM_TRANS_F_YIELD)) return t;
    return head;
}

int32_t _NTM_TRANS_BEGIN_NEXT(NTM_BASE *base)
{
    NTM_TRANS *t = _NTM_TRANS_CHOOSE(base);
    if (!t || base->transRunning) return base->transRunning != nullptr;
    // The entry is current before its begin hook runs, so inside the hook
    // NTM_BASE_TRANSACTION_GET_CURRENT gives its number and ending it marks it finished instead of
    // searching the queue.
    MEM_LLD_UNLINK(t, &base->transQueue);
    base->transWaiting--;
    base->transRunning = t;
    if (!callHook(t, kNTM_TRANSACTION_BEGIN, "kNTM_TRANSACTION_BEGIN")) {
        // The hook may have ended it meanwhile; it is dropped all the same.
        if (base->transRunning == t) freeEntry(base, t);
        return 0;
    }
    return base->transRunning != nullptr;
}

void _NTM_TRANS_END_CURRENT(NTM_BASE *base)
{
    NTM_TRANS *t = base->transRunning;
    if (!t) return;
    // The entry stays current during the end hook and is released only after it. The finished mark
    // is not tested here; the caller picks the moment.
    callHook(t, kNTM_TRANSACTION_END, "kNTM_TRANSACTION_END");
    freeEntry(base, t);
}

void _NTM_TRANS_STEP_CURRENT(NTM_BASE *base)
{
    NTM_TRANS *t = base->transRunning;
    if (!t || !t->hook) return;
    const uint8_t outer = t->inHook;
    t->inHook = 1;
    t->hook(t->number, kNTM_TRANSACTION_STEP, t->userData);
    // Only the pointer is compared, since the entry may be gone once the hook returns.
    if (base->transRunning == t) t->inHook = outer;
}

int32_t _NTM_TRANS_HOLDS_BACK(const NTM_BASE *base, uint32_t jobTransaction)
{
    const NTM_TRANS *t = base->transRunning;
    if (!t || t->finished || t->number == jobTransaction) return 0;
    // While 7 is current without the open-writes flag, jobs carrying 0 or 9 wait and 7 runs; with
    // the flag 0 runs too, but 9 still waits.
    return jobTransaction != 0 || !(t->flags & NTM_TRANS_F_OPEN_WRITES);
}

int32_t _NTM_TRANS_ANY_WITH_FLAG(const NTM_BASE *base, uint32_t flag)
{
    if (base->transRunning && (base->transRunning->flags & flag)) return 1;
    for (const NTM_TRANS *t = base->transQueue; t; t = t->next)
        if (t->flags & flag) return 1;
    return 0;
}
