/*
 * moslog.cpp -- the newsroom driver's logs (moslog.h).
 */
#include "mos/moslog.h"

#include <cstdio>
#include <cstring>

#include "core/async.h"
#include "core/calendar.h"
#include "core/files.h"
#include "core/fsobj.h"
#include "mos/moscls.h"
#include "mos/moswindows.h"
#include "mos/mosdrv.h"

namespace {

// Writes the driver's message traffic and job states to text files, either one shared file or one
// per connection. Messages and status lines both end in _MOS_LOG_TEXT, where fileOf picks the file
// and opens it on first use. A connection's log needs a name from _MOS_LOG_NAME_SET before
// anything is written to it. Once _MOS_LOG_TIMER_ARM has set a boundary, _MOS_LOG_IDLE gives the
// named connections new logs when it has passed.
const char *const kKinds[] = {"_CL", "_CU", "_SL", "_SU"};
const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Indexed by job kind. _MOS_LOG_STATUS tests against the literal 11, so a new name needs that
// limit raised as well.
const char *const kJobNames[] = {"mosObj",  "mosListAll",   "roReq",       "roReqAll",         "roStat",
                                 "roItemStat", "heartbeat", "reqMachInfo", "octext_roAirReset", "octext_roOnAir",
                                 "octext_storyAired"};
// Indexed by the job state minus MOS_JOB_READY, so the order must follow the states up to
// MOS_JOB_DONE.
const char *const kJobStates[] = {"Queued", "Sending", "Waiting for reply", "Done"};

FILE *sShared;          // the shared log, open after its first write
bool sTimerArmed;
CPT sBoundary;

DT_DATE dateOf(const CPT *t)
{
    DT_DATE d{};
    d.gdn = t->day;
    DT_GDN_TO_DATE(&d);
    return d;
}

std::string clock(const CPT *t)
{
    char b[32];
    snprintf(b, sizeof b, "%02u:%02u:%02u:%02u", unsigned(t->hours), unsigned(t->minutes), unsigned(t->seconds),
             unsigned(t->frames));
    return b;
}

std::string dayText(const CPT *t)
{
    const DT_DATE d = dateOf(t);
    char b[32];
    // Turns months 1 to 12 into indexes 0 to 11: January gives 12 % 12 = 0, December 23 % 12 = 11.
    // A month of 0 still lands inside the table.
    snprintf(b, sizeof b, "%d %s %d", d.day, kMonths[(d.month + 11) % 12], d.year);
    return b;
}

CPT now()
{
    CPT t{};
    CP_ASYNC_CLOCK_TIME(&t);
    return t;
}

std::string folderOfLog()
{
    std::string path;
    if (!gMOS || FT_SPEC_TO_PATH(&gMOS->settings.logFile, path) != 0) return {};
    const size_t slash = path.rfind('/');
    // Keeps the trailing slash so that a file name can be appended directly: "/logs/mos.txt" gives
    // "/logs/".
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

FILE *open(const std::string &path)
{
    // Mode "wb" empties an existing file of that name, and binary mode keeps the \r\n written
    // below unchanged.
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    CP_FSSPEC spec{};
    if (FT_PATH_TO_SPEC(path.c_str(), &spec, 0) == 0) {
        const uint32_t type = CP_FOURCC("TEXT"), creator = CP_FOURCC("ttxt");
        CP_FS_OBJ_SET_PROPERTY(&spec, CP_FS_OBJ_P_TYPE, &type, 0, 0);
        CP_FS_OBJ_SET_PROPERTY(&spec, CP_FS_OBJ_P_CREATOR, &creator, 0, 0);
    }
    const CPT t = now();
    const std::string head = "\r\n-----------------\r\n\r\nLog started: " + dayText(&t) + " - " + clock(&t) + "\r\n";
    fwrite(head.data(), 1, head.size(), f);
    return f;
}

// The open file of the connection's log, opened on first use; null when
// logging is off or the file cannot be made.
FILE *fileOf(MOS_CONNECTION *c)
{
    MOS_DRIVER *d = gMOS;
    if (!d || !d->settings.loggingOn) return nullptr;
    MOS_LINK *l = _MOS_CLS_LINK(c);
    // A connection without a link falls through to the shared log even when separate logs are on.
    if (d->settings.logPerConnection && l) {
        if (l->logName.empty()) return nullptr;   // a server connection before its NCS is known
        // A failed open leaves the pointer null, so the next write tries again.
        if (!l->logFile) l->logFile = open(folderOfLog() + l->logName);
        return static_cast<FILE *>(l->logFile);
    }
    if (!sShared) {
        std::string path;
        if (FT_SPEC_TO_PATH(&d->settings.logFile, path) == 0) sShared = open(path);
    }
    return sShared;
}

}   // namespace

// Takes at most 7 characters of the length-prefixed ID. "NEWSROOM1" with kind 2 on day 5 of month
// 3 at 14:03:09:12 gives "NEWSROO_SL_", two year digits, then "0305_14030912.txt".
std::string _MOS_LOG_FILE_NAME(const uint8_t *ncsID, uint32_t kind, const CPT *t)
{
    std::string name(reinterpret_cast<const char *>(ncsID + 1), ncsID[0] < 7 ? ncsID[0] : 7);
    name += kind < 4 ? kKinds[kind] : "_??";
    const DT_DATE d = dateOf(t);
    char b[40];
    snprintf(b, sizeof b, "_%02d%02d%02d_%02u%02u%02u%02u.txt", d.year % 100, d.month, d.day, unsigned(t->hours),
             unsigned(t->minutes), unsigned(t->seconds), unsigned(t->frames));
    return name + b;
}

void _MOS_LOG_NEXT_BOUNDARY(uint16_t period, const CPT *t, CPT *next)
{
    static const uint8_t kStep[] = {1, 2, 4, 6, 12, 24};
    const uint32_t step = period >= MOS_LOG_PERIOD_MIN && period <= MOS_LOG_PERIOD_MAX ? kStep[period - 1] : 1;
    // Rounds down to a step and adds one, so the result is later than t even when t is exactly on
    // a boundary. With step 4, 14:25 gives (3 + 1) * 4 = 16:00, and 22:10 gives 24, which becomes
    // hour 0 of the next day. Each step divides 24, so midnight is a boundary for all of them.
    const uint32_t hour = (t->hours / step + 1) * step;
    *next = *t;
    next->minutes = next->seconds = next->frames = 0;
    next->hours = uint8_t(hour % 24);
    if (hour >= 24) next->day++;
}

void _MOS_LOG_TEXT(MOS_CONNECTION *c, const char *text, uint32_t length)
{
    if (FILE *f = fileOf(c)) {
        fwrite(text, 1, length, f);
        // Flushed after every write, so the text has left the program's buffer if it ends
        // abruptly.
        fflush(f);
    }
}

void _MOS_LOG_MESSAGE(MOS_CONNECTION *c, int32_t sent, int32_t heartbeat, int32_t continuation, const char *text,
                      uint32_t length)
{
    if (!gMOS || (heartbeat && gMOS->settings.heartbeatsNotLogged)) return;
    std::string head = "\r\n";
    // A continuation belongs to the message logged before it and gets only a line break, not a new
    // heading with time and date.
    if (!continuation) {
        const CPT t = now();
        head = std::string("\r\n-----------------\r\nMessage ") + (sent ? "send" : "received") + "\r\n\r\nTime: " +
               clock(&t) + "\r\nDate: " + dayText(&t) + "\r\n\r\n";
    }
    _MOS_LOG_TEXT(c, head.data(), uint32_t(head.size()));
    _MOS_LOG_TEXT(c, text, length);
}

void _MOS_LOG_STATUS(MOS_CONNECTION *c, const char *text)
{
    MOS_DRIVER *d = gMOS;
    if (!d || !d->settings.jobStatusLog || !c) return;
    // Tests the current job, the head of the list, so status lines are dropped only while a
    // heartbeat is being handled.
    if (c->jobs && c->jobs->kind == MOS_JOB_HEARTBEAT && d->settings.heartbeatsNotLogged) return;
    const CPT t = now();
    std::string id(reinterpret_cast<const char *>(c->ncsID + 1), c->ncsID[0] < 7 ? c->ncsID[0] : 7);
    std::string job = "-";
    if (c->jobs) {
        job = c->jobs->kind < 11 ? kJobNames[c->jobs->kind] : "Unknown type";
        job += " - ";
        // The state is checked before it becomes an index; one outside the range is logged as
        // "Unknown".
        job += c->jobState >= MOS_JOB_READY && c->jobState <= MOS_JOB_DONE ? kJobStates[c->jobState - MOS_JOB_READY]
                                                                           : "Unknown";
    }
    const std::string line = "\r\rConnection: " + id + (c->kind < 4 ? kKinds[c->kind] : "") + " (ID " +
                             std::to_string(c->id) + ")\rTime:       " + clock(&t) + "\rCur. Job:   " + job +
                             "\rMessage:    " + (text && *text ? text : "-");
    _MOS_LOG_TEXT(c, line.data(), uint32_t(line.size()));
}

void _MOS_LOG_NAME_SET(MOS_CONNECTION *c)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (!l) return;
    // The old file must be closed before the name changes, because fileOf opens a new one only
    // when logFile is null. The new file is made at the next write, so a quiet connection leaves
    // no empty log.
    _MOS_LOG_CLOSE(c);
    const CPT t = now();
    l->logName = _MOS_LOG_FILE_NAME(c->ncsID, c->kind, &t);
}

void _MOS_LOG_CLOSE(MOS_CONNECTION *c)
{
    MOS_LINK *l = _MOS_CLS_LINK(c);
    if (!l || !l->logFile) return;
    auto *f = static_cast<FILE *>(l->logFile);
    static const char kStop[] = "\r\n-----------------\r\n\r\nLog stopped\r\n";
    // The minus 1 leaves the terminating zero out of the file.
    fwrite(kStop, 1, sizeof kStop - 1, f);
    fclose(f);
    // Cleared so that a second close does nothing and fileOf does not return a closed file.
    l->logFile = nullptr;
}

void _MOS_LOG_SHARED_CLOSE(void)
{
    // Disarmed even when no shared log is open, so _MOS_LOG_IDLE does nothing until the timer is
    // armed again.
    sTimerArmed = false;
    if (!sShared) return;
    static const char kStop[] = "\r\nLog stopped.\r\n\r\n";
    fwrite(kStop, 1, sizeof kStop - 1, sShared);
    fclose(sShared);
    sShared = nullptr;
}

void _MOS_LOG_TIMER_ARM(MOS_DRIVER *d)
{
    const CPT t = now();
    // The period is read only here, so a changed setting counts from the next arming.
    _MOS_LOG_NEXT_BOUNDARY(d->settings.newLogPeriod, &t, &sBoundary);
    sTimerArmed = true;
}

void _MOS_LOG_IDLE(MOS_DRIVER *d)
{
    if (!sTimerArmed) return;
    const CPT t = now();
    if (!CPT_AFTER(&t, &sBoundary)) return;
    if (d->settings.loggingOn && d->settings.logPerConnection)
        for (MOS_CONNECTION *c = d->connections; c; c = reinterpret_cast<MOS_CONNECTION *>(c->link.next))
            if (MOS_LINK *l = _MOS_CLS_LINK(c); l && !l->logName.empty()) _MOS_LOG_NAME_SET(c);
    MOS_WIND_CONN_UPDATE(d);
    // Counts on from the current time, so several boundaries missed during a pause cause one
    // change of logs, not one each.
    _MOS_LOG_TIMER_ARM(d);
}
