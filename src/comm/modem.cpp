/*
 * modem.cpp -- the modem dialogue: matchers, dialling, answering, the
 * carrier watch and the hang-up.
 */
#include "comm/modem.h"

#include <cstring>

#include "core/core.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/strings.h"
#include "platform/ticks.h"

namespace {
// The order must match the C_WF_ indices, which pick the matchers. A '~' stands for any one byte,
// here the digits of the speed.
const char *const kDialPatterns[C_WF_COUNT] = {
    "CONNECT ~~~~~\r\n", "CONNECT ~~~~\r\n", "NO CARRIER\r\n", "NO DIALTONE\r\n",
    "BUSY\r\n",          "NO ANSWER\r\n",    "ERROR\r\n",      "OK\r\n",
};
// Shares its first three places with the dial table, so the CONNECT and NO CARRIER indices work
// after either set-up. Place 3 holds RING here, not NO DIALTONE.
const char *const kAnswerPatterns[] = {"CONNECT ~~~~~\r\n", "CONNECT ~~~~\r\n", "NO CARRIER\r\n", "RING\r\n"};
constexpr uint32_t kAnswerCount = sizeof kAnswerPatterns / sizeof kAnswerPatterns[0];
const char kWhere[] = "C_MODEM_CONNECT";

uint32_t now(void) { return PLAT_TICKS(); }
// The signed difference stays right when the tick counter wraps: at tick 5 a deadline of
// 0xFFFFFFF0 gives 21, so it has passed. Deadlines must lie less than 2^31 ticks ahead.
bool passed(uint32_t deadline) { return int32_t(now() - deadline) >= 0; }

C_MODEM *stateOf(C_CON *con) { return static_cast<C_MODEM *>(con->modemState); }

void logFailure(int16_t entry) { CP_CORE_ERRORC(STR_TEXT(GETRESSTR(C_STR_LIST, entry)).c_str(), -1, kWhere); }
void logNote(const char *text, const C_CON *con) { CP_CORE_ERRORC(text, 0, STR_TEXT(con->name).c_str()); }

void sendText(C_CON *con, const std::string &text)
{
    uint32_t n = uint32_t(text.size());
    C_SEND_DATA(con, C_DATA_RAW, text.data(), &n);
}

// One waiting byte, or -1 when none is.
int readByte(C_CON *con)
{
    // Runs before the input size is asked, so that each polling pass also gives the connection its
    // idle time.
    C_IDLE(con);
    if (!C_GETINPUTSIZE_CON(con)) return -1;
    uint8_t b;
    uint32_t one = 1;
    if (!C_RECEIVE_DATA(con, C_DATA_RAW, &b, &one) || !one) return -1;
    return b;
}

int32_t fail(C_CON *con, int16_t entry)
{
    logFailure(entry);
    // The failed step is final: later calls of _C_MODEM_CONNECT_LOOP return -1 at once and the
    // failure is logged only once.
    con->modemStep = C_MODEM_STEP_FAILED;
    return -1;
}

// Only notes the time; _C_MODEM_CONNECT_LOOP does the waiting by returning 1 until pauseUntil has
// passed.
void pause(C_MODEM *m, uint32_t ticks)
{
    m->pausing = 1;
    m->pauseUntil = now() + ticks;
}

// The wait of steps 1 and 3: one byte; OK pauses and moves on.
int32_t waitOk(C_CON *con, C_MODEM *m, int16_t next)
{
    const int b = readByte(con);
    if (b >= 0 && C_TEST_WF(&m->wf[C_WF_OK], uint8_t(b))) {
        pause(m, C_MODEM_OK_PAUSE);
        con->modemStep = next;
        return 1;
    }
    if (passed(m->deadline) || CP_CORE_USER_ABORTED()) return fail(con, C_STR_TIMEOUT);
    return 1;
}

// Waits, one byte a pass, for OK within the command's 1200 ticks. False on
// the time-out (logged) or a cancel (not logged).
bool awaitOk(C_CON *con, C_WF *ok)
{
    const uint32_t deadline = now() + C_MODEM_COMMAND_TICKS;
    for (;;) {
        const int b = readByte(con);
        if (b >= 0 && C_TEST_WF(ok, uint8_t(b))) return true;
        if (CP_CORE_USER_ABORTED()) return false;
        if (passed(deadline)) {
            logFailure(C_STR_TIMEOUT);
            return false;
        }
        // Yields only when nothing was waiting, so a backlog of bytes is read without a break.
        if (b < 0) CP_CORE_YIELD_TO_OS();
    }
}

void pauseBlocking(uint32_t ticks)
{
    const uint32_t until = now() + ticks;
    while (!passed(until) && !CP_CORE_USER_ABORTED()) CP_CORE_YIELD_TO_OS();
}
}  // namespace

/* ---- matchers ------------------------------------------------------------------------------ */

void C_SETUP_WF(C_WF *wf, const char *pattern)
{
    STR_C2P_MAX(pattern, wf->pattern, C_WF_MAX);
    // The pattern is length-prefixed, so positions count from 1 and byte 0 holds the length.
    wf->position = 1;
}

// Feeds one byte to the matcher and returns 1 on the byte that completes the pattern; the position
// is then back at 1, ready for reuse. Progress is kept in wf between calls, so text may arrive in
// pieces.
int32_t C_TEST_WF(C_WF *wf, uint8_t byte)
{
    const uint8_t len = wf->pattern[0];
    if (!len) return 0;
    if (wf->position < 1 || wf->position > len) wf->position = 1;
    const uint8_t c = wf->pattern[wf->position];
    if (byte == c || c == '~') {
        if (wf->position == len) {
            wf->position = 1;
            return 1;
        }
        wf->position++;
        return 0;
    }
    if (wf->position == 1) return 0;
    const uint8_t before = wf->pattern[wf->position - 1];
    // With "OK\r\n", the input "OOK\r\n" still matches, as the second O repeats the byte before.
    // After a '~' any byte is passed over: in "CONNECT 14400/ARQ\r\n" the five wildcards take
    // 14400, "/ARQ" is skipped and \r\n completes the match.
    if (byte == before || before == '~') return 0;   // a repeat keeps the position
    wf->position = 1;
    return 0;
}

int32_t C_IS_DIAL_TEXT(const uint8_t *text)
{
    // No text at all is acceptable, and so is an empty one.
    if (!text) return 1;
    for (uint32_t i = 1; i <= text[0]; i++) {
        const uint8_t c = text[i];
        if (c >= '0' && c <= '9') continue;
        // The test for zero is needed because strchr also finds the string's ending zero. A
        // carriage return is not in the list, as it would end the dial command early.
        if (c && std::strchr("*#,WPTwpt@!+- ", c)) continue;
        return 0;
    }
    return 1;
}

C_MODEM *_C_MODEM_STATE(C_CON *con)
{
    // Allocated once, cleared, and kept in the connection. The dialling and answering calls only
    // look the state up and give up without it, so this must run before them.
    if (!con->modemState) con->modemState = MEM_NEW_PTR(sizeof(C_MODEM), MEM_F_ALLOC | MEM_F_CLEAR);
    return stateOf(con);
}

/* ---- dialling -------------------------------------------------------------------------------- */

int32_t _C_MODEM_CONNECT_LOOP(C_CON *con)
{
    C_MODEM *m = con ? stateOf(con) : nullptr;
    if (!m) return -1;
    if (con->modemStep == C_MODEM_STEP_FAILED) return -1;
    if (con->modemStep == C_MODEM_STEP_CONNECTED) return 0;
    if (m->pausing) {
        if (!passed(m->pauseUntil)) return 1;
        m->pausing = 0;
    }
    switch (con->modemStep) {
    case 0:
        // Also clears pausing and dialPaused from an earlier attempt, and must come before the
        // matchers are set up in the same block.
        std::memset(m, 0, sizeof *m);
        for (int16_t i = 0; i < C_WF_COUNT; i++) C_SETUP_WF(&m->wf[i], kDialPatterns[i]);
        // Drops old input, so that an earlier OK is not taken for the answer to this AT.
        C_RECEIVE_FLUSH(con);
        sendText(con, "AT\r");
        m->deadline = now() + C_MODEM_COMMAND_TICKS;
        con->modemStep = 1;
        return 1;
    case 1: return waitOk(con, m, 2);
    case 2:
        // An empty set-up string skips its command and the wait for OK.
        if (!con->initString[0]) {
            con->modemStep = 4;
            return 1;
        }
        sendText(con, "AT" + STR_TEXT(con->initString) + "\r");
        m->deadline = now() + C_MODEM_COMMAND_TICKS;
        con->modemStep = 3;
        return 1;
    case 3: return waitOk(con, m, 4);
    case 4:
        // The first visit only starts the pause; the next one, after the pause, finds dialPaused
        // set and dials.
        if (!m->dialPaused) {
            m->dialPaused = 1;
            pause(m, C_MODEM_DIAL_PAUSE);
            return 1;
        }
        // Any method other than pulse dials by tone. Prefix "9," and number "5551234" give
        // "ATDT9,5551234\r".
        sendText(con, std::string(con->dialMethod == C_DIAL_PULSE ? "ATDP" : "ATDT") + STR_TEXT(con->dialPrefix) +
                          STR_TEXT(con->number) + "\r");
        m->deadline = now() + C_MODEM_DIAL_TICKS;
        con->modemStep = 5;
        return 1;
    case 5: {
        const int b = readByte(con);
        // The deadline and the user's cancel are tested only on a pass without input, so a result
        // that has already arrived is still read.
        if (b < 0) {
            if (!passed(m->deadline) && !CP_CORE_USER_ABORTED()) return 1;
            sendText(con, "\r");   // stops the dialling
            return fail(con, C_STR_TIMEOUT);
        }
        // In the table's order, each only while no earlier one completed.
        static const int16_t kFailures[][2] = {
            {C_WF_NO_CARRIER, C_STR_NO_CARRIER}, {C_WF_NO_DIALTONE, C_STR_NO_DIALTONE}, {C_WF_BUSY, C_STR_BUSY},
            {C_WF_NO_ANSWER, C_STR_NO_ANSWER},   {C_WF_ERROR, C_STR_ERROR},
        };
        // Two lengths are needed: "CONNECT 2400\r\n" completes only the pattern with four
        // wildcards, because the fifth one would swallow the \r.
        if (C_TEST_WF(&m->wf[C_WF_CONNECT5], uint8_t(b)) || C_TEST_WF(&m->wf[C_WF_CONNECT4], uint8_t(b))) {
            C_RECEIVE_FLUSH(con);
            logNote("Modems Connected", con);
            m->callUp = 1;
            con->modemStep = C_MODEM_STEP_CONNECTED;
            return 0;
        }
        for (const auto &f : kFailures)
            if (C_TEST_WF(&m->wf[f[0]], uint8_t(b))) return fail(con, f[1]);
        C_TEST_WF(&m->wf[C_WF_OK], uint8_t(b));
        return 1;
    }
    default: return -1;
    }
}

/* ---- answering ---------------------------------------------------------------------------------- */

int32_t _C_MODEM_PREPARE_ANSWER(C_CON *con)
{
    C_MODEM *m = con ? stateOf(con) : nullptr;
    if (!m) return 0;
    std::memset(m, 0, sizeof *m);
    for (uint32_t i = 0; i < kAnswerCount; i++) C_SETUP_WF(&m->wf[i], kAnswerPatterns[i]);
    // The answer table has no OK entry, so a local matcher serves all the commands in turn; it
    // starts over after each match.
    C_WF ok;
    C_SETUP_WF(&ok, "OK\r\n");
    pauseBlocking(C_MODEM_DIAL_PAUSE);
    C_RECEIVE_FLUSH(con);
    sendText(con, "AT\r");
    if (!awaitOk(con, &ok)) return 0;
    if (con->initString[0]) {
        sendText(con, "AT" + STR_TEXT(con->initString) + "\r");
        if (!awaitOk(con, &ok)) return 0;
    }
    pauseBlocking(C_MODEM_DIAL_PAUSE);
    sendText(con, "ATS0=0\r");   // the modem must not answer by itself
    return awaitOk(con, &ok);
}

// Reads at most one byte per call, so it must be called repeatedly. It returns 1 only on the byte
// that completes a CONNECT line.
int32_t _C_MODEM_CHECK_ANSWER(C_CON *con)
{
    C_MODEM *m = con ? stateOf(con) : nullptr;
    if (!m) return 0;
    const int b = readByte(con);
    if (b < 0) return 0;
    if (C_TEST_WF(&m->wf[C_WF_CONNECT5], uint8_t(b)) || C_TEST_WF(&m->wf[C_WF_CONNECT4], uint8_t(b))) {
        logNote("Modem Connected...", con);
        C_RECEIVE_FLUSH(con);
        m->answered = 0;
        m->callUp = 1;
        return 1;
    }
    if (C_TEST_WF(&m->wf[C_WF_RING], uint8_t(b))) {
        logNote("Ring...", con);
        // The modem reports every ring, but ATA is sent only for the first. The flag is cleared
        // when the call connects or fails, so the next call is answered again.
        if (!m->answered) {
            sendText(con, "ATA\r");
            m->answered = 1;
        }
    } else if (C_TEST_WF(&m->wf[C_WF_NO_CARRIER], uint8_t(b))) {
        logNote("Connection failed, restoring modem...", con);
        m->answered = 0;
        m->callUp = 0;
    }
    return 0;
}

int32_t _C_MODEM_CHECK_MODEM_MESSAGE(C_CON *con, const void *data, uint32_t count)
{
    C_MODEM *m = con ? stateOf(con) : nullptr;
    if (!m || !m->callUp) return 0;
    const auto *b = static_cast<const uint8_t *>(data);
    for (uint32_t i = 0; i < count; i++) {
        // The matcher keeps its place between blocks, so "NO CAR" at the end of one and "RIER\r\n"
        // at the start of the next are still recognised.
        if (C_TEST_WF(&m->wf[C_WF_NO_CARRIER], b[i])) {
            // With callUp cleared, the loss of the carrier is reported once and later data is not
            // searched.
            m->callUp = 0;
            return 1;
        }
    }
    return 0;
}

/* ---- hanging up ------------------------------------------------------------------------------------ */

int32_t _C_MODEM_HANGUP_LOOP(C_CON *con)
{
    C_SYSTEM *sys = C_GETSYSPTR();
    if (!con || !sys) return 0;
    switch (con->modemStep) {
    case 0:
        sys->hangupDeadline = now() + C_MODEM_ESCAPE_TICKS;
        // The escape sequence takes the modem from data to command mode; step 1 then gives it time
        // before the hang-up command follows.
        sendText(con, "+++");
        con->modemStep = 1;
        return 1;
    case 1:
        if (passed(sys->hangupDeadline)) con->modemStep = 2;
        return 1;
    case 2:
        sys->hangupDeadline = now() + C_MODEM_HANGUP_TICKS;
        sendText(con, "+++ATH0\r");
        con->modemStep = 3;
        return 1;
    case 3:
        if (passed(sys->hangupDeadline)) con->modemStep = 4;
        return 1;
    case 4:
        logNote("Modems Disonnected", con);
        C_RECEIVE_FLUSH(con);
        // A step no case handles, so further calls return 0 and do not hang up again.
        con->modemStep = -1;
        return 0;
    default: return 0;
    }
}
