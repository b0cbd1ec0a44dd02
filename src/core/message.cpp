/*
 * message.cpp -- filing: the error list, the system log and the error log.
 *
 * Messages made before the core record exists are kept and filed once the
 * core runs, so reports from the shell's early start-up are not lost.
 *
 * Invariants:
 *  (1) the queue (msgqueue.cpp) is the only state touched off the main
 *      thread;
 *  (2) sList holds at most CP_MSG_LIST_MAX entries, oldest first; no two
 *      neighbours are identical (a repeat counts up the last entry);
 *  (3) sLogID is the error log's id (CP_LOG_NEW), 0 when none is open.
 *
 * Threading: main thread only.
 */
#include "core/message.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "core/datetext.h"
#include "core/log.h"
#include "core/numbers.h"
#include "core/shell.h"
#include "core/strings.h"

CP_CORE_ERROR_CHANGES gCP_CORE_ERROR_CHANGES;
CP_CORE_ERROR_HANDLERS gCP_CORE_ERROR_HANDLERS;

namespace {
std::vector<CP_CORE_MSG> sList;   // (2)
bool sListMade;
uint8_t sPaused;
uint32_t sLogID;                  // (3)
}  // namespace

/* ---- the log line ---------------------------------------------------------------- */

namespace {
// A length-prefixed line that takes each part only as far as 255 allow.
struct Line {
    uint8_t *p;
    void add(const void *chars, size_t n)
    {
        const size_t room = 255 - p[0];
        if (n > room) n = room;
        memcpy(p + 1 + p[0], chars, n);
        p[0] = uint8_t(p[0] + n);
    }
    void add(const char *s) { add(s, strlen(s)); }
    void add(const uint8_t *ps) { add(ps + 1, ps[0]); }
};
}  // namespace

void CP_CORE_MSG_LINE(const CP_CORE_MSG *msg, uint8_t *line)
{
    line[0] = 0;
    Line l{line};
    static const uint8_t kPattern[] = "\x14" "ddmmyyyy HH:MM:SS:FF";
    STR255 stamp;
    CPT_TO_FORMAT_STRING(&msg->time, kPattern, stamp);
    l.add(stamp);
    char ms[8];
    snprintf(ms, sizeof ms, ".%03u", unsigned(msg->ms % 1000));
    l.add(ms);
    l.add(" - ");
    l.add(msg->text);
    if (msg->code) {
        char code[24];
        snprintf(code, sizeof code, " [%d]", msg->code);
        l.add(code);
    }
    if (msg->info[0]) {
        l.add(" - ");
        l.add(msg->info);
    }
    if (msg->location[0]) {
        l.add(" in ");
        l.add(msg->location);
    }
}

/* ---- the system log and the error log ------------------------------------------- */

static void systemLog(const char *ident, const char *line)
{
    openlog(ident && *ident ? ident : nullptr, LOG_PID | LOG_NDELAY | LOG_PERROR, LOG_USER);
    syslog(LOG_AUTH | LOG_NOTICE, "%s", line);   // the line is data, never the format
    closelog();
}

static void toSystemLog(const CP_CORE_MSG *m)
{
    std::string s(reinterpret_cast<const char *>(m->text + 1), m->text[0]);
    s += " [";
    s += std::to_string(m->code);
    s += ']';
    if (m->info[0]) {
        s += ' ';
        s.append(reinterpret_cast<const char *>(m->info + 1), m->info[0]);
    }
    if (m->location[0]) {
        s += " in ";
        s.append(reinterpret_cast<const char *>(m->location + 1), m->location[0]);
    }
    char ident[64];
    STR_P2C(ap.appName, ident);
    (gCP_CORE_ERROR_HANDLERS.syslogLine ? gCP_CORE_ERROR_HANDLERS.syslogLine : systemLog)(ident, s.c_str());
}

static void disposeLog(void)
{
    if (sLogID) CP_LOG_DISPOSE(sLogID, 0);
    sLogID = 0;
    if (gCORE) gCORE->errorLogID = 0;
}

void CP_CORE_ERROR_FILE_SETUP(const CP_LOG_SETTINGS *settings, int32_t logEverything)
{
    disposeLog();
    if (gCORE) gCORE->logEverything = logEverything ? 1 : 0;
    sLogID = CP_LOG_NEW(settings, 0, 0, 0);
    if (gCORE) gCORE->errorLogID = sLogID;
}

void CP_CORE_ERROR_WIND_SETUP(int32_t on)
{
    if (gCORE) gCORE->errorWindowOn = on ? 1 : 0;
}

/* ---- filing ---------------------------------------------------------------------- */

static bool filingPossible(void)
{
    return gCORE && ap.running && !gCORE->exiting;
}

static bool sameMessage(const CP_CORE_MSG &a, const CP_CORE_MSG &b)
{
    return a.code == b.code && STR_COMPARE_CASE(a.info, b.info) == 0 &&
           STR_COMPARE_CASE(a.location, b.location) == 0 && STR_COMPARE_CASE(a.text, b.text) == 0;
}

static void keepInList(const CP_CORE_MSG *m)
{
    if (!sListMade) {
        try {
            sList.reserve(CP_MSG_LIST_MAX);
        } catch (...) {
            return;   // filed without the list
        }
        sListMade = true;
    }
    if (!sList.empty() && sameMessage(sList.back(), *m)) {
        CP_CORE_MSG &last = sList.back();
        last.time = m->time;
        last.ms = m->ms;
        last.repeat++;
        gCP_CORE_ERROR_CHANGES.lastChanged = 1;
        return;
    }
    if (sList.size() >= CP_MSG_LIST_MAX) {
        sList.erase(sList.begin());
        gCP_CORE_ERROR_CHANGES.shifted = 1;
    } else {
        gCP_CORE_ERROR_CHANGES.countChanged = 1;
    }
    sList.push_back(*m);
    sList.back().repeat = 0;
}

void _CP_CORE_ERROR_PUSH(const CP_CORE_MSG *m)
{
    if (!m || !filingPossible() || sPaused) return;
    STR255 line;
    CP_CORE_MSG_LINE(m, line);

    const uint32_t code16 = uint32_t(int32_t(int16_t(m->code)));
    if (CP_APP_HOOK_CALL(CP_APP_HOOK_MESSAGE, uint32_t(m->code) & 0xFFFF, 0, code16, code16, line)) return;

    const CP_CORE_ERROR_HANDLERS &h = gCP_CORE_ERROR_HANDLERS;
    if (gCORE->errorWindowOn && !(ap.flags & CP_AP_F_FACELESS) && !ap.errorWindow && h.createWindow)
        h.createWindow();
    if (ap.errorWindow && m->code < 0 && h.windowVisible && h.showWindow && !h.windowVisible(ap.errorWindow))
        h.showWindow(ap.errorWindow);

    keepInList(m);

    if (m->code < 0) toSystemLog(m);

    const bool wanted = gCORE->logEverything || m->code < 0 || (m->flags & CP_MSG_F_ALWAYS_LOG);
    if (wanted && !(m->flags & CP_MSG_F_NEVER_LOG)) {
        // A full line gives up its last character to the line end, so file
        // lines never run together; the end is this system's own (LF).
        uint8_t withEnd[256];
        const uint8_t n = line[0] < 255 ? line[0] : 254;
        memcpy(withEnd + 1, line + 1, n);
        withEnd[1 + n] = '\n';
        withEnd[0] = uint8_t(n + 1);
        CP_LOG_WRITE_STRING(sLogID, withEnd);   // no log: the line is lost, nothing else
    }
}

// Takes the oldest message whenever one waits; _CP_CORE_ERROR_PUSH drops it
// when it cannot be filed (no core, not running, exiting, paused). The core
// calls this only from its idle hook, so messages made before the core
// runs wait for it.
void _CP_CORE_ERROR_IDLE(void)
{
    CP_CORE_MSG m;
    if (_CP_CORE_MESSAGE_TAKE(&m)) _CP_CORE_ERROR_PUSH(&m);
}

void _CP_CORE_ERROR_KILL(void)
{
    if (ap.errorWindow) {
        if (gCP_CORE_ERROR_HANDLERS.killWindow) gCP_CORE_ERROR_HANDLERS.killWindow(ap.errorWindow);
        ap.errorWindow = nullptr;
    }
    disposeLog();
    // Messages still waiting are dropped: nothing is filed once exit began.
    while (_CP_CORE_MESSAGE_TAKE(nullptr)) {
    }
}

/* ---- debugging output --------------------------------------------------------------- */

static bool debugPossible(void)
{
    return filingPossible() && !sPaused;
}

void CP_CORE_DEBUG(const uint8_t *text, int32_t code, const uint8_t *info, const void *data, uint32_t length)
{
    if (!debugPossible()) return;
    CP_CORE_ERROR(text, code, info);
    if (ap.errorWindow && data && gCORE->errorWindowOn) DUMP_DATA(data, length, ap.errorWindow);
}

void CP_CORE_DEBUG_TEXT(const char *text, uint32_t length, int32_t newline)
{
    if (!debugPossible() || !ap.errorWindow || !gCORE->errorWindowOn) return;
    if (text && gCP_CORE_ERROR_HANDLERS.appendText) gCP_CORE_ERROR_HANDLERS.appendText(text, length);
    static const uint8_t kCR[] = {1, '\r'};
    if (newline && gDUMP_HANDLERS.addString) gDUMP_HANDLERS.addString(ap.errorWindow, kCR);
}

/* ---- the list ------------------------------------------------------------------------ */

uint16_t CP_CORE_ERROR_LIST_COUNT(void) { return uint16_t(sList.size()); }

const CP_CORE_MSG *CP_CORE_ERROR_LIST_GET(uint16_t i)
{
    return i < sList.size() ? &sList[i] : nullptr;
}

void CP_CORE_ERROR_LIST_CLEAR(void)
{
    sList.clear();
    gCP_CORE_ERROR_CHANGES.countChanged = 1;
}

void CP_CORE_ERROR_PAUSE(int32_t paused) { sPaused = paused ? 1 : 0; }
int32_t CP_CORE_ERROR_PAUSED(void) { return sPaused; }
