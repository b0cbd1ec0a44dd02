/*
 * logrouter.cpp -- CLogRouter, CLogListener and CCpCoreLogListener.
 */
#include "core/logrouter.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/appmanager.h"
#include "core/message.h"

// Sends each log line through level filters of rising cost: the global bitmap, the caller's cached
// bitmap, then listener mask AND matrix cell for each active listener. Registration calls change
// the matrix under the writer lock, refresh the caches and mark the global bitmap dirty; the next
// GetGlobalBitmap rebuilds it. Listeners register in their base constructor, so a CLogRouterInit
// must have made the router before them. CCpCoreLogListener is the end of one such path, turning a
// line into a core message.
CLogRouter *CLogRouter::m_pLogRouter;
// Zero before any constructor runs, so the count is right whichever unit's init object is
// constructed first.
int32_t CLogRouterInit::m_UseCount;

namespace {
// Scoped reader and writer holds of a CReadWriteLock.
struct ReaderHold {
    const CReadWriteLock &l;
    explicit ReaderHold(const CReadWriteLock &lock) : l(lock) { l.LockReader(); }
    ~ReaderHold() { l.ReleaseReader(); }
};
struct WriterHold {
    const CReadWriteLock &l;
    explicit WriterHold(const CReadWriteLock &lock) : l(lock) { l.LockWriter(); }
    ~WriterHold() { l.ReleaseWriter(); }
};

struct Predefined {
    uintptr_t id;
    const char *name;
};
// The ids are small integers cast to pointers and serve only as keys to compare. Id 0 becomes the
// null caller, which is therefore registered first, at index 0.
constexpr Predefined kPredefined[] = {
    {0, "Unknown"}, {1, "Data File"}, {2, "Ring Buffer"}, {3, "Image Global"}, {4, "Cryptography"},
};

const void *idOf(uintptr_t v)
{
    return reinterpret_cast<const void *>(v);
}
}  // namespace

CLogRouter::CLogRouter()
{
    // No listener exists yet, so the rows start empty; LOG_ERROR becomes the cell value for
    // listeners added later.
    for (const Predefined &p : kPredefined) AddCaller(idOf(p.id), p.name, LOG_ERROR, true, nullptr);
}

CLogRouter::~CLogRouter()
{
    for (const Predefined &p : kPredefined) RemoveCaller(idOf(p.id));
}

// Linear search without locking: the calling method must already hold the lock.
int32_t CLogRouter::findCaller(const void *caller) const
{
    for (size_t i = 0; i < m_Callers.size(); i++)
        if (m_Callers[i].caller == caller) return int32_t(i);
    return -1;
}

int32_t CLogRouter::findListener(const CLogListener *listener) const
{
    for (size_t k = 0; k < m_Listeners.size(); k++)
        if (m_Listeners[k].listener == listener) return int32_t(k);
    return -1;
}

// Needs the writer lock. With listener masks 15 and 6 and cells 1 and 3, the cache is (15 & 1) |
// (6 & 3) = 3.
void CLogRouter::updateCache(size_t index)
{
    CCallerInfo &c = m_Callers[index];
    ELogBitmap bits = 0;
    if (c.enabled) {
        const std::vector<ELogBitmap> &row = m_CrossPoints[index];
        for (size_t k = 0; k < m_Listeners.size(); k++)
            if (m_Listeners[k].active) bits |= m_Listeners[k].listener->GetMask() & row[k];
    }
    if (bits != c.cached) {
        c.cached = bits;
        m_GlobalDirty = 1;
    }
}

void CLogRouter::updateAllCaches()
{
    for (size_t i = 0; i < m_Callers.size(); i++) updateCache(i);
}

int32_t CLogRouter::AddCaller(const void *caller, const char *name, ELogBitmap mask, bool enabled,
                              const void *copyFrom)
{
    WriterHold hold(m_Lock);
    CCallerInfo info{caller, name ? name : "", mask, enabled ? 1 : 0, 0};
    int32_t i = findCaller(caller);
    if (i >= 0) {
        // The row is kept, so a changed mask affects only listeners added from now on.
        m_Callers[size_t(i)] = std::move(info);
    } else {
        m_Callers.push_back(std::move(info));
        // One cell for each listener already present keeps the new row as long as the others.
        m_CrossPoints.emplace_back(m_Listeners.size(), mask);
        i = int32_t(m_Callers.size() - 1);
    }
    if (copyFrom && copyFrom != caller) {
        const int32_t from = findCaller(copyFrom);
        if (from >= 0) m_CrossPoints[size_t(i)] = m_CrossPoints[size_t(from)];
    }
    updateCache(size_t(i));
    // Set even when updateCache saw no change: overwriting reset the cache to 0, so a caller going
    // from cached 1 to disabled compares 0 with 0, and the global bitmap would keep its old bit.
    m_GlobalDirty = 1;
    return i;
}

bool CLogRouter::RemoveCaller(const void *caller)
{
    WriterHold hold(m_Lock);
    const int32_t i = findCaller(caller);
    if (i < 0) return false;
    // Later callers move down one place, so indexes returned earlier by AddCaller may no longer
    // fit.
    m_Callers.erase(m_Callers.begin() + i);
    m_CrossPoints.erase(m_CrossPoints.begin() + i);
    m_GlobalDirty = 1;
    return true;
}

int32_t CLogRouter::AddListener(CLogListener *listener)
{
    WriterHold hold(m_Lock);
    // Adding a listener twice reactivates its entry and keeps its column of cells.
    if (int32_t k = findListener(listener); k >= 0) {
        m_Listeners[size_t(k)].active = 1;
        updateAllCaches();
        return k;
    }
    m_Listeners.push_back({listener, 1});
    for (size_t i = 0; i < m_Callers.size(); i++) m_CrossPoints[i].push_back(m_Callers[i].mask);
    updateAllCaches();
    return int32_t(m_Listeners.size() - 1);
}

bool CLogRouter::RemoveListener(CLogListener *listener)
{
    WriterHold hold(m_Lock);
    const int32_t k = findListener(listener);
    if (k < 0) return false;
    m_Listeners.erase(m_Listeners.begin() + k);
    for (std::vector<ELogBitmap> &row : m_CrossPoints) row.erase(row.begin() + k);
    updateAllCaches();
    return true;
}

// Changes existing cells only; a listener added afterwards still gets its cells from the callers'
// masks.
void CLogRouter::SetAllCrossPoints(ELogBitmap cell)
{
    WriterHold hold(m_Lock);
    for (std::vector<ELogBitmap> &row : m_CrossPoints)
        for (ELogBitmap &c : row) c = cell;
    updateAllCaches();
}

// The usual path needs just the reader lock. The inner block releases it before the writer lock is
// requested.
ELogBitmap CLogRouter::GetGlobalBitmap()
{
    {
        ReaderHold hold(m_Lock);
        if (!m_GlobalDirty) return m_GlobalBitmap;
    }
    WriterHold hold(m_Lock);
    // Tested again, as another thread may have rebuilt the bitmap between the two locks.
    if (m_GlobalDirty) {
        ELogBitmap bits = 0;
        for (const CCallerInfo &c : m_Callers) bits |= c.cached;
        m_GlobalBitmap = bits;
        m_GlobalDirty = 0;
    }
    return m_GlobalBitmap;
}

bool CLogRouter::IsAnyBodyInterested(ELogBitmap level, const void *caller)
{
    // Must come before the reader hold, because GetGlobalBitmap may take the writer lock.
    if (!(level & GetGlobalBitmap())) return false;
    ReaderHold hold(m_Lock);
    const int32_t i = findCaller(caller);
    return i >= 0 && (m_Callers[size_t(i)].cached & level) != 0;
}

// Level text from the set bits: "Error,Warning,Info,Debug" in that order.
static void levelText(ELogBitmap bits, char (&out)[32])
{
    static const char *const kNames[4] = {"Error", "Warning", "Info", "Debug"};
    // All four names with commas take 24 characters plus the terminator, so 32 is enough. Bits 5
    // give "Error,Info".
    out[0] = 0;
    for (int b = 0; b < 4; b++) {
        if (!(bits & (1u << b))) continue;
        if (out[0]) strcat(out, ",");
        strcat(out, kNames[b]);
    }
}

void CLogRouter::Log(const void *caller, ELogBitmap level, const char *format, ...)
{
    if (!(level & GetGlobalBitmap())) return;
    ReaderHold hold(m_Lock);
    int32_t i = findCaller(caller);
    if (i < 0) {
        // Only a null caller falls back to index 0; other unregistered callers are dropped.
        if (caller || m_Callers.empty()) return;
        i = 0;
    }
    const CCallerInfo &c = m_Callers[size_t(i)];
    if (!(level & c.cached) || !c.enabled) return;

    const CRealTime now = CRealTime::GetTheCurrentTime();
    // Formatted once for all listeners, and only after the level tests, so a rejected line costs
    // no formatting.
    char message[1023];  // at most 1022 characters
    message[0] = 0;
    if (format) {
        va_list ap;
        va_start(ap, format);
        if (vsnprintf(message, sizeof message, format, ap) < 0) message[0] = 0;
        va_end(ap);
    }

    const std::vector<ELogBitmap> &row = m_CrossPoints[size_t(i)];
    for (size_t k = 0; k < m_Listeners.size(); k++) {
        const CListenerInfo &l = m_Listeners[k];
        if (!l.active) continue;
        // The cache is a union over listeners, so each one is tested again. Level 3 with mask 15
        // and cell 1 leaves 1, and this listener reads "Error".
        const ELogBitmap bits = level & l.listener->GetMask() & row[k];
        if (!bits) continue;
        char text[32];
        levelText(bits, text);
        // The text and message are stack buffers; a listener that keeps them must copy them.
        l.listener->Log(c.caller, now, text, c.name.c_str(), message);
    }
}

int32_t CLogRouter::GetCallerIndex(const void *caller, bool lock)
{
    if (!lock) return findCaller(caller);
    ReaderHold hold(m_Lock);
    return findCaller(caller);
}

int32_t CLogRouter::GetListenerIndex(const CLogListener *listener, bool lock)
{
    if (!lock) return findListener(listener);
    ReaderHold hold(m_Lock);
    return findListener(listener);
}

void CLogRouter::UpdateCallerCachedBitmap(int32_t index)
{
    WriterHold hold(m_Lock);
    if (index >= 0 && size_t(index) < m_Callers.size()) updateCache(size_t(index));
}

// ------------------------------------------------------------ init object

CLogRouterInit::CLogRouterInit()
{
    if (++m_UseCount == 1) CLogRouter::m_pLogRouter = new CLogRouter;
}

CLogRouterInit::~CLogRouterInit()
{
    if (--m_UseCount == 0) {
        delete CLogRouter::m_pLogRouter;
        // Listeners destroyed after the router see null and skip their removal.
        CLogRouter::m_pLogRouter = nullptr;
    }
}

// ------------------------------------------------------------- listeners

CLogListener::CLogListener(const char *name, ELogBitmap mask) : m_Name(name ? name : ""), m_Mask(mask)
{
    // Runs after m_Mask is set, which AddListener reads through GetMask. Without a router the
    // listener stays unregistered.
    if (CLogRouter::m_pLogRouter) CLogRouter::m_pLogRouter->AddListener(this);
}

CLogListener::~CLogListener()
{
    if (CLogRouter::m_pLogRouter) CLogRouter::m_pLogRouter->RemoveListener(this);
}

void CLogListener::Log(const void *, CRealTime, const char *, const char *, const char *)
{
}

CCpCoreLogListener *g_pCpCoreLogListener;

CCpCoreLogListener::CCpCoreLogListener() : CLogListener("CpCore Logger", LOG_ALL)
{
}

// Length-prefixed copy of a text, cut to 255 characters.
static void toP(const CStdString &s, uint8_t (&out)[256])
{
    // 255 is the most the length byte can hold and fills the array exactly; no terminator is
    // written.
    const size_t n = s.size() < 255 ? s.size() : 255;
    out[0] = uint8_t(n);
    memcpy(out + 1, s.data(), n);
}

void CCpCoreLogListener::Log(const void *, CRealTime, const char *levelText, const char *callerName,
                             const char *message)
{
    const char *lv = levelText ? levelText : "";
    uint8_t text[256], location[256];
    toP(CStdString(callerName ? callerName : "") + ", " + (message ? message : ""), text);
    const CApplicationManager *am = CApplicationManager::m_pApplicationManager;
    toP(am ? am->GetText(CApplicationManager::kLocation) : CStdString(), location);
    const bool error = strstr(lv, "Error") != nullptr;
    // The most severe name wins: "Error,Info" gives code -1 and level 0, "Warning" 0 and 0, "Info"
    // 0 and 1, "Debug" 0 and 3.
    const uint32_t msgLevel = error || strstr(lv, "Warning") ? 0 : strstr(lv, "Info") ? 1 : 3;
    CP_CORE_MESSAGE(text, error ? -1 : 0, nullptr, location, 0, msgLevel);
}
