/*
 * message.cpp -- the message queue: CP_CORE_MESSAGE / CP_CORE_ERROR.
 *
 * Callers on any thread put a copy into a bounded queue (at most 5000
 * waiting; more are dropped). The main thread files one message per idle
 * pass: for now a filed message is written to standard error as one line
 * "text [code] - info in location"; the error list, error window and
 * error log file take it over when they exist.
 */
#include "core/message.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace {
struct QueuedMsg {
    std::string text, info, location;
    int32_t code;
    uint32_t flags, level;
};
std::mutex sLock;
std::deque<QueuedMsg> sQueue;
constexpr size_t kMaxWaiting = 5000;

std::string fromP(const uint8_t *p, size_t max)
{
    if (!p) return {};
    size_t n = p[0] < max ? p[0] : max;
    return std::string(reinterpret_cast<const char *>(p + 1), n);
}
std::string fromC(const char *c, size_t max)
{
    if (!c) return {};
    return std::string(c, strnlen(c, max));
}
void push(QueuedMsg &&m)
{
    std::lock_guard<std::mutex> g(sLock);
    if (sQueue.size() >= kMaxWaiting) return;
    sQueue.push_back(std::move(m));
}
}  // namespace

void CP_CORE_MESSAGE(const uint8_t *text, int32_t code, const uint8_t *info,
                     const uint8_t *location, uint32_t flags, uint32_t level)
{
    QueuedMsg m{text ? fromP(text, 255) : "-", fromP(info, 255), fromP(location, 15), code, flags, level};
    push(std::move(m));
}

void CP_CORE_ERROR(const uint8_t *text, int32_t code, const uint8_t *info)
{
    std::string t = fromP(text, 255);
    if (t.empty()) t = "No Info";
    push(QueuedMsg{t, fromP(info, 255), {}, code, 0, code < 0 ? 0u : 1u});
}

void CP_CORE_MESSAGEC(const char *text, int32_t code, const char *info,
                      const char *location, uint32_t flags, uint32_t level)
{
    push(QueuedMsg{text ? fromC(text, 255) : "-", fromC(info, 255), fromC(location, 15), code, flags, level});
}

void CP_CORE_ERRORC(const char *text, int32_t code, const char *info)
{
    std::string t = fromC(text, 255);
    if (t.empty()) t = "No Info";
    push(QueuedMsg{t, fromC(info, 255), {}, code, 0, code < 0 ? 0u : 1u});
}

uint32_t CP_CORE_MESSAGE_PENDING(void)
{
    std::lock_guard<std::mutex> g(sLock);
    return uint32_t(sQueue.size());
}

void _CP_CORE_ERROR_IDLE(void)
{
    QueuedMsg m;
    {
        std::lock_guard<std::mutex> g(sLock);
        if (sQueue.empty()) return;
        m = std::move(sQueue.front());
        sQueue.pop_front();
    }
    std::string line = m.text;
    if (m.code) line += " [" + std::to_string(m.code) + "]";
    if (!m.info.empty()) line += " - " + m.info;
    if (!m.location.empty()) line += " in " + m.location;
    fprintf(stderr, "%s\n", line.c_str());
}

void _CP_CORE_ERROR_KILL(void)
{
    // Nothing is open until the error window and the error log exist.
}
