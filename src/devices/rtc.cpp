/*
 * rtc.cpp -- the house clock: creation, reading, the master-clock client,
 * the reader's readings, the jump detector and the server's answers.
 *
 * Frame lengths follow the current time-code format: a reading's
 * microseconds within the second are its time within the frame plus its
 * frames times one frame's microseconds (40000 at 25 fps).
 */
#include "devices/rtc.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "comm/client.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/core.h"
#include "core/logrouter.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/timekeeper.h"

// Head of the list of live clocks. RTC_NEW links a clock in only as its last step, so a creation
// that gives up early never appears here, and RTC_KILL takes it out again.
RTC_CLOCK *gRTCS;
// Optional hooks for monitor windows and pipe proof. Any of them may be null, so test a pointer
// before calling through it, as the calls below do.
RTC_HANDLERS gRTC_HANDLERS;

namespace {
constexpr const char *kLocation = "RTC";
constexpr uint32_t kReopenSeconds = 3;
constexpr uint32_t kJumpTicks = 30;
constexpr uint32_t kTicksPerSecond = 60;
// Compared with the squared deviation, so jumps forward and back need one test. A deviation of
// exactly three frames still passes as no jump.
constexpr double kJumpFramesSquared = 9.0;        // three frames either way
constexpr uint32_t kExpectedSlackUs = 2000;
constexpr uint32_t kAddresses = 4;
// Length-prefixed text: the first byte, 0x10, is the count of the 16 characters after it. Change
// both together.
const uint8_t kIdent[] = "\x10" "RTC Time-Syncher";
// The fixed date of RTC_F_FIXED_DATE.
constexpr int16_t kFixedYear = 2005, kFixedMonth = 1, kFixedDay = 1;

double currentFps(void) { return double(SMPTE_GETIT()[SMPTE_GET_FORMAT()].perSecond); }

// One frame of the current format in microseconds.
uint32_t frameUs(void) { return uint32_t(1000000.0 / currentFps()); }

// Rounded, not truncated: a rate of 29.97 counts as 30 frames here, where a plain cast would give
// 29.
uint32_t wholeFps(void) { return uint32_t(std::lround(currentFps())); }

CTimeCode::EFormat keeperFormat(void)
{
    return SMPTE_GET_FORMAT() == SMPTE_F_2997_DROP ? CTimeCode::eFormat2997 : CTimeCode::eFormat25;
}

void note(const char *text, int32_t code)
{
    CP_CORE_MESSAGEC(text, code, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
}

bool sources(const RTC_CLOCK *c, uint16_t a, uint16_t b, uint16_t d)
{
    const uint16_t *s = c->settings.source;
    return s[0] == a && s[1] == b && s[2] == d;
}
bool onMaster(const RTC_CLOCK *c) { return sources(c, RTC_SRC_MASTER, RTC_SRC_MASTER, RTC_SRC_MASTER); }
// Looks at the last two sources only, so the first may be anything, whereas onMaster wants all
// three set.
bool onReader(const RTC_CLOCK *c)
{
    return c->settings.source[1] == RTC_SRC_READER && c->settings.source[2] == RTC_SRC_READER;
}

// A reading for the keeper, inside the critical section; on acceptance
// the clock is synchronised and the offset kept.
void feedKeeper(RTC_CLOCK *c, SMPTERec tc, int64_t delay)
{
    // The delay is in units of 100 ns, which is why tmData multiplies its microseconds by ten and
    // the keeper's offset is divided by ten below. A reading the keeper refuses leaves
    // synchronised and the offset untouched, but its delay is still recorded.
    CTimeCode code;
    code.m_Format = keeperFormat();
    code.SetFrame(0, tc.hours, tc.minutes, tc.seconds, tc.frames);
    CP_ASYNC_CRITSECT_ENTER(c->cs);
    c->lastDelay = delay;
    if (c->keeper->SetTimeCode(code, CRealTimeSpan(delay))) {
        c->synchronised = 1;
        const int64_t off = c->keeper->GetComputerClockOffset().m_Span / 10;
        const uint32_t abs = uint32_t(off < 0 ? -off : off);
        c->offsetChanged = abs != c->offsetUs;
        c->offsetUs = abs;
    }
    CP_ASYNC_CRITSECT_LEAVE(c->cs);
}

/* ---- the master-clock client ------------------------------------------------------------ */

void tmData(uintptr_t user, uint32_t type, void *data, uint32_t size, CLS_PIPE *)
{
    // The message buffer belongs to this callback: each path out disposes of it, including those
    // that ignore the message.
    auto *c = reinterpret_cast<RTC_CLOCK *>(user);
    if (type != RTC_MSG_TIME || !data) {
        MEM_DISPOSE_PTR(&data);
        return;
    }
    if (size == RTC_ANSWER_SHORT || size == sizeof(RTC_TIME_ANSWER)) {
        // Cleared first, because the short answer fills only the front of the record and the
        // fields behind it must read as zero.
        RTC_TIME_ANSWER a{};
        memcpy(&a, data, size);
        RTC_TIME_ANSWER_SWIXEL(&a);
        const int64_t took = CP_STOPWATCH_MEASURE(&c->turnaround, nullptr, CP_STOPWATCH_US, 0);
        c->turnaroundUs = uint32_t(took < 0 ? 0 : took);
        // Where the server's frame began within its second. With frame 3 at 25 fps this is 120000;
        // if usec is 130000 and the turnaround 6000, the delay becomes 3000 + 10000 = 13000
        // microseconds, passed on as 130000 units.
        const uint32_t start = a.frames * frameUs();
        if (size == sizeof a && a.usec == 0) a.usec = start;
        if (c->turnaroundUs >= RTC_TURNAROUND_MAX_US) {
            if (c->settings.flags & RTC_F_FULL_LOG)
                note("Rejected Network Time Packet (turnaround time to high)", int32_t(c->turnaroundUs));
            c->lost = 1;
        } else {
            // Half the turnaround, and how far into its frame the server read.
            int64_t delay = c->turnaroundUs / 2;
            if (size == sizeof a && a.usec > start) delay += a.usec - start;
            feedKeeper(c, SMPTERec{a.hours, a.minutes, a.seconds, a.frames}, delay * 10);
        }
    }
    // Cleared after a rejected or odd-sized answer too; otherwise _RTC_TM_IDLE would wait for this
    // one and send no further request.
    c->inFlight = 0;
    MEM_DISPOSE_PTR(&data);
}

// The next of the host's addresses first; four zero addresses stay as
// they are.
void rotateAddresses(CLS_ADR &a)
{
    // Turns the list left until a non-zero address leads, moving each text with its number. A, B,
    // 0, 0 becomes B, 0, 0, A after one turn; the next failure needs three turns, past the two
    // zeros, to reach A, B, 0, 0 again.
    for (uint32_t turn = 0; turn < kAddresses; turn++) {
        const uint32_t first = a.ip[0];
        uint8_t text[33];
        memcpy(text, a.ipText[0], sizeof text);
        for (uint32_t i = 0; i + 1 < kAddresses; i++) {
            a.ip[i] = a.ip[i + 1];
            memcpy(a.ipText[i], a.ipText[i + 1], sizeof text);
        }
        a.ip[kAddresses - 1] = first;
        memcpy(a.ipText[kAddresses - 1], text, sizeof text);
        if (a.ip[0]) return;
    }
}

}  // namespace

void _RTC_TM_STATUS(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    auto *c = reinterpret_cast<RTC_CLOCK *>(user);
    switch (code) {
    case CLS_PIPE_S_OPENED:
        CLS_PAD_SND_IDENT_MSG(pipe, nullptr, kIdent, 0);
        return;
    case CLS_PIPE_S_REOPENED:
        note("Connection to Masterclock Resumed", -1);
        CLS_PAD_SND_IDENT_MSG(pipe, nullptr, kIdent, 0);
        return;
    case CLS_PIPE_S_LOST:
    case CLS_PIPE_S_CLOSED:
        // Logged for a connection that was lost or closed, but not for a failed attempt to open,
        // so a master that stays away does not add a line at each retry.
        note("Connection to Masterclock Suspended", -1);
        [[fallthrough]];
    case CLS_PIPE_S_OPEN_FAILED:
        // The address changes before the reconnect is scheduled, so the next attempt goes to
        // another of the host's addresses.
        rotateAddresses(pipe->address);
        pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
        _CLS_LATER(&pipe->reconnectTime, kReopenSeconds);
        CP_ASYNC_CRITSECT_ENTER(c->cs);   // readers on other threads look at it
        // From here RTC_GET_TIME2 answers with the computer's clock, until feedKeeper has a
        // reading accepted again.
        c->synchronised = 0;
        CP_ASYNC_CRITSECT_LEAVE(c->cs);
        // An answer to a request sent on the old connection is no longer expected. If the mark
        // stayed set, nothing would be asked after the reconnect.
        c->inFlight = 0;
        c->lost = 1;
        return;
    default:
        return;
    }
}

namespace {
void tmIdleHook(uint32_t cookie)
{
    // The hook carries a cookie instead of the clock's pointer, and a cookie that finds no clock
    // turns the call into nothing.
    if (auto *c = static_cast<RTC_CLOCK *>(CP_ASYNC_FIND_COOKIE(cookie))) _RTC_TM_IDLE(c);
}
void jmpIdleHook(uint32_t cookie)
{
    if (auto *c = static_cast<RTC_CLOCK *>(CP_ASYNC_FIND_COOKIE(cookie))) _RTC_JMP_IDLE(c);
}

/* ---- the server's side --------------------------------------------------------------- */

// Requests answered per pipe handle within the current second.
struct Rate {
    uint32_t since;   // tick of the second's start
    uint32_t count;
};
std::unordered_map<uint32_t, Rate> sRates;
constexpr size_t kRatesKept = 256;

bool withinRate(uint32_t pipe)
{
    const uint32_t now = TIMEOUT_MARK(0, 0);
    // Pipe handles come and go, so once the table holds more than 256 entries those whose second
    // is over are dropped. Entries still within their second stay, and the table may therefore
    // exceed that size for a while.
    if (sRates.size() > kRatesKept)
        std::erase_if(sRates, [&](const auto &e) { return now - e.second.since >= kTicksPerSecond; });
    Rate &r = sRates[pipe];
    // A new entry has count 0 and starts its second here. The unsigned difference stays right when
    // the tick counter wraps around.
    if (r.count == 0 || now - r.since >= kTicksPerSecond) r = {now, 0};
    // Refused requests are counted as well, but the second's start does not move, so a busy pipe
    // is served again once that second has passed.
    return ++r.count <= RTC_REQUESTS_PER_SECOND;
}

int32_t answer(CLS_SERVER *server, uint32_t type, void *data, CLS_PIPE *pipe, bool guarded)
{
    // Zero means the message is not ours and its data stays with the caller. Past this point the
    // data is disposed of and the result is 1, even when the request goes unanswered for its rate.
    if (type != RTC_MSG_TIME) return 0;
    MEM_DISPOSE_PTR(&data);
    if (!server || !pipe || !withinRate(pipe->handle)) return 1;
    // Asking the time keeps a stranger's pipe for the guard's period, no
    // longer: it is served nothing else until it logs on.
    if (guarded && pipe->guard == CLS_SERVER_G_WATCHED) CLS_SERVER_PIPE_ADMIT(server, pipe, server->guard.admitSeconds);
    CPT t{};
    RTC_TIME_ANSWER a{};
    a.usec = CP_ASYNC_CLOCK_TIME(&t);
    a.hours = t.hours;
    a.minutes = t.minutes;
    a.seconds = t.seconds;
    a.frames = t.frames;
    a.day = t.day;
    // The hardware address goes only to a pipe that the handler confirms; without a handler, or
    // without proof, the field is zero.
    const bool proved = gRTC_HANDLERS.pipeProved && gRTC_HANDLERS.pipeProved(pipe->handle);
    a.hardware = proved ? CLS_GET_HARDWARE_ADR(nullptr) : 0;
    // Must be the last change to the record before sending: the numbers are in wire order
    // afterwards. The same swap turns them back in tmData.
    RTC_TIME_ANSWER_SWIXEL(&a);
    CLS_SERVER_SEND(server, pipe, &a, RTC_MSG_TIME, sizeof a);
    return 1;
}
}  // namespace

/* ---- settings ----------------------------------------------------------------------- */

void RTC_SETTINGS_FROM_STORED(const uint8_t in[RTC_SETTINGS_SIZE], RTC_SETTINGS *out)
{
    memcpy(out, in, sizeof *out);
    // Stored numbers are big-endian. Only the flags and sources are turned here; the master and
    // reader blocks stay in stored form and are decoded where they are used.
    out->flags = CORE_BE(out->flags);
    for (uint16_t &s : out->source) s = CORE_BE(s);
}

void RTC_SETTINGS_TO_STORED(const RTC_SETTINGS *in, uint8_t out[RTC_SETTINGS_SIZE])
{
    RTC_SETTINGS s = *in;
    s.flags = CORE_BE(s.flags);
    for (uint16_t &v : s.source) v = CORE_BE(v);
    memcpy(out, &s, sizeof s);
}

void RTC_TIME_ANSWER_SWIXEL(RTC_TIME_ANSWER *a)
{
    a->day = CORE_BE(a->day);
    a->usec = CORE_BE(a->usec);
    a->hardware = CORE_BE(a->hardware);
    a->zero = CORE_BE(a->zero);
}

const CP_SETREC_ENUM gcRTC_SOURCE_NAMES[3] = {
    {"computer", RTC_SRC_COMPUTER}, {"master", RTC_SRC_MASTER}, {"reader", RTC_SRC_READER}};

void RTC_SETREC_CHANGED(uint8_t *rec, uint32_t base, const CP_SETREC_FIELD *field)
{
    // Base is the offset of these settings within the record. Two addresses lie inside: the
    // master's, and the reader's at TC100_SET_ADR within the reader's own block.
    CLS_ADR_STORED_FIELD_CHANGED(rec, base + offsetof(RTC_SETTINGS, master), field);
    CLS_ADR_STORED_FIELD_CHANGED(rec, base + offsetof(RTC_SETTINGS, reader) + TC100_SET_ADR, field);
}

void RTC_INIT_PREFS(uint8_t *settings)
{
    if (!settings) return;
    RTC_SETTINGS s{};
    // All sources on the computer and no flags: a clock made from these settings opens neither
    // reader nor master client.
    for (uint16_t &v : s.source) v = RTC_SRC_COMPUTER;
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    CLS_ADR_TO_STORED(&a, s.master);
    TC100_INIT_PREFS(s.reader);
    RTC_SETTINGS_TO_STORED(&s, settings);
}

/* ---- life ------------------------------------------------------------------------------ */

RTC_CLOCK *RTC_NEW(const uint8_t *settings)
{
    if (!settings) return nullptr;
    if (!g_pCpCoreLogListener) g_pCpCoreLogListener = new (std::nothrow) CCpCoreLogListener;
    auto *c = static_cast<RTC_CLOCK *>(MEM_NEW_PTR(sizeof(RTC_CLOCK), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!c) return nullptr;
    c->keeper = new (std::nothrow) CTimeKeeper(keeperFormat());
    c->cs = CP_ASYNC_CRITSECT_CREATE();
    // Either allocation may have failed, so both are released along with the clock. Nothing has
    // been registered or linked yet, which is why no more needs undoing.
    if (!c->keeper || !c->cs) {
        delete c->keeper;
        CP_ASYNC_CRITSECT_DISPOSE(&c->cs);
        MEM_DISPOSE_PTR(&c);
        return nullptr;
    }
    RTC_SETTINGS_FROM_STORED(settings, &c->settings);
    c->cookie = CP_ASYNC_REGISTER_COOKIE(c);
    const uint32_t flags = c->settings.flags;
    if ((flags & RTC_F_FULL_LOG) && CLogRouter::m_pLogRouter) CLogRouter::m_pLogRouter->SetAllCrossPoints(LOG_ALL);
    uint16_t *src = c->settings.source;
    // One source on the reader is enough to open it. If it cannot be opened, those sources fall
    // back to the computer, in this clock's copy only; the caller's stored settings keep the
    // choice.
    if (src[1] == RTC_SRC_READER || src[2] == RTC_SRC_READER) {
        c->reader = TC100_NEW(c->settings.reader, _RTC_TC100_CALLBCK, reinterpret_cast<uintptr_t>(c));
        if (!c->reader)
            for (int i = 1; i <= 2; i++)
                if (src[i] == RTC_SRC_READER) src[i] = RTC_SRC_COMPUTER;
    }
    if ((flags & RTC_F_MONITOR) && gRTC_HANDLERS.monitorOpen) c->monitor = gRTC_HANDLERS.monitorOpen(c);
    if (flags & RTC_F_CLOCK_SOURCE) CP_ASYNC_CLOCK_SET_SOURCE(_RTC_TIMESOURCE, reinterpret_cast<uintptr_t>(c));
    // A client is made only when all three sources name the master. If none can be made the clock
    // still runs, on the computer's time, as synchronised remains 0.
    if (onMaster(c)) {
        c->keeper->SetDriftCountLimit(RTC_SETTLE_READINGS);
        c->keeper->SetReportDiscontinuities(false);
        c->client = CLS_CLIENT_INIT(tmData, nullptr, _RTC_TM_STATUS, reinterpret_cast<uintptr_t>(c));
        if (c->client) {
            // Retries are timed by _RTC_TM_STATUS, which first moves on to the next address.
            c->client->reconnect = 0;
            CLS_ADR a;
            CLS_ADR_FROM_STORED(c->settings.master, &a);
            CLS_CLIENT_OPEN_ASYNC(c->client, &a);
        }
    }
    const uint32_t mask = CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND;
    c->hook = CP_CORE_HOOK_REGISTER_EXTENDED(tmIdleHook, c->cookie, mask, reinterpret_cast<const uint8_t *>("\x03" "RTC"), 0);
    if (flags & RTC_F_JUMPS) {
        CPT_GET(&c->jumpStamp);
        c->jumpTicks = TIMEOUT_MARK(0, 0);
        c->jumpHook = CP_CORE_HOOK_REGISTER_EXTENDED(jmpIdleHook, c->cookie, mask,
                                                     reinterpret_cast<const uint8_t *>("\x07" "RTC-JMP"), 0);
    }
    c->links.prev = nullptr;
    MEM_LLD_LINK_BEFORE(c, &gRTCS);
    return c;
}

int32_t RTC_KILL(RTC_CLOCK **clock)
{
    if (!clock || !*clock) return 0;
    RTC_CLOCK *c = *clock;
    // The time source goes first, since it holds a bare pointer to this clock. Client, hooks and
    // reader follow, because their callbacks use the keeper and the critical section, which are
    // freed only after them.
    if (c->settings.flags & RTC_F_CLOCK_SOURCE) CP_ASYNC_CLOCK_SET_SOURCE(nullptr, 0);
    if (c->client) CLS_CLIENT_KILL(c->client);
    CP_CORE_HOOK_UNREGISTER(c->hook);
    if (c->monitor && gRTC_HANDLERS.monitorKill) gRTC_HANDLERS.monitorKill(c->monitor);
    c->monitor = nullptr;
    TC100_KILL(&c->reader);
    if (c->jumpHook) CP_CORE_HOOK_UNREGISTER(c->jumpHook);
    CP_ASYNC_UNREGISTER_COOKIE(c->cookie);
    delete c->keeper;
    CP_ASYNC_CRITSECT_DISPOSE(&c->cs);
    MEM_LLD_UNLINK(c, &gRTCS);
    MEM_DISPOSE_PTR(clock);
    return 1;
}

/* ---- reading --------------------------------------------------------------------------- */

uint32_t RTC_GET_TIME(RTC_CLOCK *clock, CPT *stamp) { return RTC_GET_TIME2(clock, stamp, 0); }

uint32_t RTC_GET_TIME2(RTC_CLOCK *c, CPT *stamp, int32_t milliseconds)
{
    if (!c) return 0;
    CP_ASYNC_CRITSECT_ENTER(c->cs);
    CRealTimeSpan elapsed;
    const CTimeCode tc = c->keeper->GetTimeCode(CRealTimeSpan(int64_t(milliseconds) * 10000), &elapsed);
    // The computer's clock is always read, as a time code has no date. Its time of day and
    // microseconds stand when the clock is not synchronised.
    uint32_t usec = CP_ASYNC_CLOCK_RTC_TIME(&c->now);
    int32_t days;
    uint8_t h, m, s, f;
    if (c->synchronised && tc.GetAsDHMSF(days, h, m, s, f)) {
        // The two clocks may lie on different sides of midnight. With the computer at 23:59:59 and
        // the keeper at 00:00:01, the date moves on a day; the opposite case moves it back.
        if (h < 4 && c->now.hours >= 20) c->now.day++;
        else if (h >= 20 && c->now.hours < 4) c->now.day--;
        CPT_SET_TC(&c->now, SMPTERec{h, m, s, f});
        const int64_t span = elapsed.m_Span < 0 ? -elapsed.m_Span : elapsed.m_Span;
        const uint32_t inFrame = uint32_t(span / 10);
        const int64_t expected = int64_t(milliseconds) * 1000;
        if ((c->settings.flags & RTC_F_FULL_LOG) && milliseconds && std::llabs(inFrame - expected) > kExpectedSlackUs)
            note("Expected time in frame differs", int32_t(inFrame));
        // Time within the frame plus the whole frames: frame 7 at 25 fps, 12 ms in, gives 12000 +
        // 280000 = 292000.
        usec = inFrame + f * frameUs();
    }
    // Copied while still locked, since every call rewrites the shared reading. The fixed date
    // below changes only this copy.
    CPT now = c->now;
    CP_ASYNC_CRITSECT_LEAVE(c->cs);
    if (c->settings.flags & RTC_F_FIXED_DATE) {
        DT_DATE d{};
        d.year = kFixedYear;
        d.month = kFixedMonth;
        d.day = kFixedDay;
        DT_DATE_TO_GDN(&d);
        now.day = d.gdn;
    }
    if (stamp) *stamp = now;
    return usec;
}

uint32_t _RTC_TIMESOURCE(CPT *stamp, uint8_t, uint32_t milliseconds, uintptr_t clock)
{
    return RTC_GET_TIME2(reinterpret_cast<RTC_CLOCK *>(clock), stamp, int32_t(milliseconds));
}

/* ---- the idles --------------------------------------------------------------------------- */

void _RTC_TM_IDLE(RTC_CLOCK *c)
{
    if (!c) return;
    c->idles++;
    CPT last{};
    CPT_GET_LAST(&last);
    // Counts idles per second: when the second changes, the count is published and starts again.
    if (last.seconds != c->countedSecond.seconds) {
        c->countedSecond = CPT_TC(&last);
        c->idlesPerSecond = c->idles;
        c->idles = 0;
    }
    if (!c->client) return;
    CLS_CLIENT_IDLE(c->client);
    // One request at a time, because there is a single stopwatch and a second mark would spoil the
    // turnaround of the first.
    if (c->inFlight || !TIMEOUT_IS_EXPIRED(c->requestBy)) return;
    if (CLS_CLIENT_IS_ONLINE(c->client)) {
        // Marked before sending, so the turnaround that tmData halves covers the whole trip. A
        // failed send leaves inFlight at 0 and is tried again at the next due time.
        CP_STOPWATCH_MARK(&c->turnaround);
        c->inFlight = CLS_CLIENT_SEND(c->client, nullptr, RTC_MSG_TIME, 0) ? 1 : 0;
        CP_CORE_YIELD_NO_SLEEP();
    } else if (c->client->pipe) {
        c->client->pipe->flags |= CLS_PIPE_F_RECONNECT_PENDING;
    }
    c->requestBy = TIMEOUT_MARK(0, 1);
}

void _RTC_JMP_IDLE(RTC_CLOCK *c)
{
    if (!c) return;
    const uint32_t now = TIMEOUT_MARK(0, 0);
    const uint32_t ticks = now - c->jumpTicks;
    if (ticks < kJumpTicks) return;
    CPT stamp{};
    RTC_GET_TIME(c, &stamp);
    CPD d{};
    const int32_t sign = CPT_COMPARE(&stamp, &c->jumpStamp, &d);
    const double frames = double(CPD_TO_FRAMES(&d));
    // Frames gone by against frames due, scaled by 60 to avoid dividing the ticks. At 25 fps, 30
    // ticks are due 12.5 frames: 13 give 0.5, no jump; 38 with sign 1 give 25.5, reported as 25.
    // Equal stamps have sign 0, hence the plain divisor.
    const double x = (frames * kTicksPerSecond - double(ticks) * wholeFps()) /
                     (sign ? double(sign) * kTicksPerSecond : double(kTicksPerSecond));
    if (x * x > kJumpFramesSquared) {
        char text[64];
        snprintf(text, sizeof text, "Time Jump Detected: %d", int32_t(x));
        CP_CORE_ERRORC(text, 0, kLocation);
        if (sign < 0) CP_CORE_ERRORC("Time was set Back!", 0, kLocation);
    }
    // Renewed whether or not a jump was found, so one jump is reported once and not at every later
    // check.
    c->jumpStamp = stamp;
    c->jumpTicks = now;
}

void _RTC_TC100_CALLBCK(_TC100 *, int32_t event, const uint32_t *tc, int32_t, uintptr_t clock)
{
    auto *c = reinterpret_cast<RTC_CLOCK *>(clock);
    if (!c) return;
    if (event == TC100_EV_BEHIND) {
        c->lost = 1;
        return;
    }
    if (event != TC100_EV_READING || !tc) return;
    const int64_t us = CP_STOPWATCH_MEASURE(&c->readInterval, nullptr, CP_STOPWATCH_US, 0);
    // A zero measurement keeps the previous interval.
    if (us) c->readIntervalUs = uint32_t(us);
    CP_STOPWATCH_MARK(&c->readInterval);
    // The reader also runs when just one source uses it; its readings reach the keeper only when
    // both do. The delay is a constant, already in feedKeeper's units.
    if (onReader(c)) feedKeeper(c, SMPTE_FROM_WORD(*tc), RTC_READER_DELAY);
}

/* ---- the server's answers ---------------------------------------------------------------- */

int32_t RTC_HANDLE_SRV_MSG(CLS_SERVER *server, uint32_t type, void *data, CLS_PIPE *pipe)
{
    return answer(server, type, data, pipe, false);
}

int32_t TIM_LOCK_HANDLE_SERVER_MESSAGE(CLS_SERVER *server, uint32_t type, void *data, CLS_PIPE *pipe)
{
    // Differs from RTC_HANDLE_SRV_MSG in one point: a watched pipe that asks the time is admitted
    // for the guard's period.
    return answer(server, type, data, pipe, true);
}
