/*
 * logrouter.h -- CLogRouter, the process-wide router of the class-based
 * core's log lines, and CLogListener, the base of everything that
 * receives them.
 *
 * Code that logs registers itself as a caller (any pointer-sized identity,
 * a name, a level mask); listeners register themselves for their whole
 * life. The router keeps a matrix of callers x listeners, one ELogBitmap
 * per cell. A line reaches listener k only when its level is set in cell k
 * of the caller's row and in the listener's own mask.
 *
 * Invariants:
 *  (1) m_CrossPoints has one row per caller, in the order of m_Callers, and
 *      every row has one cell per listener, in the order of m_Listeners.
 *  (2) a caller's cached bitmap is 0 when it is disabled, else the union
 *      over active listeners k of (listener mask AND cell k).
 *  (3) the global bitmap is the union of the cached bitmaps whenever
 *      m_GlobalDirty is clear.
 *
 * Threading: lookups and Log hold the reader lock, changes the writer
 * lock. Listeners are called with the reader lock held, so a listener's
 * Log must not register or remove callers or listeners, and a listener
 * object is not destroyed while it is being called.
 *
 * The router exists from the first CLogRouterInit's construction to the
 * last one's destruction; every unit that includes this header holds one.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/locks.h"
#include "core/timecode.h"

using ELogBitmap = uint32_t;
enum : uint32_t {
    LOG_ERROR = 1,
    LOG_WARNING = 2,
    LOG_INFO = 4,
    LOG_DEBUG = 8,
    LOG_ALL = 15,
};

class CLogListener;

class CLogRouter {
public:
    struct CCallerInfo {
        const void *caller;
        CStdString name;
        ELogBitmap mask;     // value of the caller's new cells
        int32_t enabled;
        ELogBitmap cached;   // invariant (2)
    };
    struct CListenerInfo {
        CLogListener *listener;
        int32_t active;
    };

    CLogRouter();
    ~CLogRouter();
    CLogRouter(const CLogRouter &) = delete;
    CLogRouter &operator=(const CLogRouter &) = delete;

    // Registers a caller, or overwrites a registered caller's entry (its row
    // is kept). With copyFrom registered and not the caller itself, the
    // caller's row becomes a copy of copyFrom's. Returns its index.
    int32_t AddCaller(const void *caller, const char *name, ELogBitmap mask, bool enabled,
                      const void *copyFrom);
    bool RemoveCaller(const void *caller);
    int32_t AddListener(CLogListener *listener);
    bool RemoveListener(CLogListener *listener);
    void SetAllCrossPoints(ELogBitmap cell);
    // Whether a line of this level from this caller would reach anybody.
    bool IsAnyBodyInterested(ELogBitmap level, const void *caller);
    ELogBitmap GetGlobalBitmap();
    // Formats one line (at most 1022 characters) and hands it to every
    // listener that takes its level from this caller. An unregistered null
    // caller logs as the first caller.
    void Log(const void *caller, ELogBitmap level, const char *format, ...)
        __attribute__((format(printf, 4, 5)));
    // Position or -1; with lock false the caller already holds the lock.
    int32_t GetCallerIndex(const void *caller, bool lock);
    int32_t GetListenerIndex(const CLogListener *listener, bool lock);
    // Recomputes one caller's cache; an index out of range is ignored.
    void UpdateCallerCachedBitmap(int32_t index);

    static CLogRouter *m_pLogRouter;

private:
    int32_t findCaller(const void *caller) const;
    int32_t findListener(const CLogListener *listener) const;
    void updateCache(size_t index);
    void updateAllCaches();

    std::vector<CCallerInfo> m_Callers;
    std::vector<CListenerInfo> m_Listeners;
    std::vector<std::vector<ELogBitmap>> m_CrossPoints;
    CReadWriteLock m_Lock;
    ELogBitmap m_GlobalBitmap = 0;
    int32_t m_GlobalDirty = 1;
};

class CLogRouterInit {
public:
    CLogRouterInit();
    ~CLogRouterInit();
    CLogRouterInit(const CLogRouterInit &) = delete;
    CLogRouterInit &operator=(const CLogRouterInit &) = delete;
    static int32_t m_UseCount;
};
static CLogRouterInit sLogRouterInit;

class CLogListener {
public:
    explicit CLogListener(const char *name = "Log Listener", ELogBitmap mask = LOG_ALL);
    virtual ~CLogListener();
    CLogListener(const CLogListener &) = delete;
    CLogListener &operator=(const CLogListener &) = delete;

    // One line: the caller's identity, when it was logged, the level text
    // ("Error,Warning" ...), the caller's name and the message.
    virtual void Log(const void *caller, CRealTime time, const char *levelText, const char *callerName,
                     const char *message);

    const CStdString &GetName() const { return m_Name; }
    ELogBitmap GetMask() const { return m_Mask; }

private:
    CStdString m_Name;
    ELogBitmap m_Mask;
};

// Turns router lines into messages of the core's message queue.
class CCpCoreLogListener : public CLogListener {
public:
    CCpCoreLogListener();
    void Log(const void *caller, CRealTime time, const char *levelText, const char *callerName,
             const char *message) override;
};
// The one forwarder of the process, made by the first that needs it (the
// house clock) and kept to the end; null until then.
extern CCpCoreLogListener *g_pCpCoreLogListener;
