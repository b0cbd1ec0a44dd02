/*
 * notice.cpp -- progress, busy pointer and alerts of the engines, shown by
 * the UI's handlers or written to the log (see notice.h).
 */
#include "core/notice.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "core/msgqueue.h"
#include "core/strings.h"

CP_NOTICE_HANDLERS gCP_NOTICE_HANDLERS;

struct CP_PROGRESS {
    std::string title;
    void *shown;        // the UI's, or null: the log has it
    int32_t tenths;     // the last tenth logged
};

namespace {

std::vector<CP_PROGRESS *> sOpen;

constexpr const char *kLocation = "progress";

std::string text(const uint8_t *p) { return p ? std::string(reinterpret_cast<const char *>(p + 1), p[0]) : ""; }

void logLine(const CP_PROGRESS *p, const std::string &info)
{
    CP_CORE_MESSAGEC(p->title.c_str(), 0, info.c_str(), kLocation, CP_MSG_F_ALWAYS_LOG, CP_MSG_LEVEL_MESSAGE);
}

}  // namespace

CP_PROGRESS *CP_PROGRESS_OPEN(const uint8_t *title)
{
    auto *p = new (std::nothrow) CP_PROGRESS{text(title), nullptr, 0};
    if (!p) {
        CP_CORE_ERRORC("CP_PROGRESS_OPEN: no memory", -108, nullptr);
        return nullptr;
    }
    sOpen.push_back(p);
    if (gCP_NOTICE_HANDLERS.progressOpen) p->shown = gCP_NOTICE_HANDLERS.progressOpen(title);
    if (!p->shown) logLine(p, "started");
    return p;
}

void CP_PROGRESS_TEXT(CP_PROGRESS *p, const uint8_t *text)
{
    if (p && p->shown && gCP_NOTICE_HANDLERS.progressText) gCP_NOTICE_HANDLERS.progressText(p->shown, text);
}

void CP_PROGRESS_DRAW(CP_PROGRESS *p, double total, double done)
{
    if (!p) return;
    if (p->shown) {
        if (gCP_NOTICE_HANDLERS.progressDraw) gCP_NOTICE_HANDLERS.progressDraw(p->shown, total, done);
        return;
    }
    if (!(total > 0) || !(done >= 0)) return;
    const int32_t tenths = int32_t(std::min(10.0, std::floor(done * 10.0 / total)));
    if (tenths <= p->tenths) return;
    p->tenths = tenths;
    logLine(p, std::to_string(tenths * 10) + "%");
}

void CP_PROGRESS_CLOSE(CP_PROGRESS *p)
{
    if (!p) return;
    const auto at = std::find(sOpen.begin(), sOpen.end(), p);
    if (at == sOpen.end()) return;   // gone with a reset
    sOpen.erase(at);
    if (p->shown) {
        if (gCP_NOTICE_HANDLERS.progressClose) gCP_NOTICE_HANDLERS.progressClose(p->shown);
    } else {
        logLine(p, "done");
    }
    delete p;
}

uint32_t _CP_PROGRESS_OPEN_COUNT(void) { return uint32_t(sOpen.size()); }

void _CP_PROGRESS_RESET(void)
{
    for (CP_PROGRESS *p : sOpen) delete p;
    sOpen.clear();
}

uint16_t CP_BUSY_GET(void) { return gCP_NOTICE_HANDLERS.busyGet ? gCP_NOTICE_HANDLERS.busyGet() : 0; }

void CP_BUSY_SET(int16_t id)
{
    if (gCP_NOTICE_HANDLERS.busySet) gCP_NOTICE_HANDLERS.busySet(id);
}

void CP_BUSY_RESET(void)
{
    if (gCP_NOTICE_HANDLERS.busyReset) gCP_NOTICE_HANDLERS.busyReset();
}

void CP_NOTICE_ALERT(const uint8_t *text, int16_t listID, int16_t index)
{
    STR255 shown;
    STR_COPY(shown, text ? text : GETRESSTR(listID, index));
    CP_CORE_MESSAGE(shown, 0, nullptr, reinterpret_cast<const uint8_t *>("\x05" "alert"), 0, CP_MSG_LEVEL_MESSAGE);
    if (gCP_NOTICE_HANDLERS.alert) gCP_NOTICE_HANDLERS.alert(shown);
}
