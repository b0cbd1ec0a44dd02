/*
 * qrcp.cpp -- the remote-control link of a server port (see qrcp.h).
 */
#include "players/qrcp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "core/timers.h"
#include "players/mprstat.h"

// Drives a text-line connection for each driver record, advanced by repeated idle calls. A step
// first lets an expired timer close or reopen the pipe, then feeds received bytes to the parser,
// and sends the queue's head only when the link is ready. The reply line normally ends that head,
// so queue order is send order, and the link state decides what an incoming byte means. Pipe
// status reports arrive separately and leave closing the pipe to the next step. The monitor learns
// of changes through dirty bits.
QRCP_UI_HANDLERS gQRCP_UI;

// The position is the command number, so the order must match the enum. A trailing blank belongs
// to the word because the argument is appended directly: "JUM " with "12" gives "JUM 12".
const char *const gcQRCP_WORDS[QRCP_COMMANDS] = {
    "STS PRO", "STS VER", "STS STA", "REQ NOR", "FIL RES", "VOL SPA", "SPA COM", "STS VID", "REL FOR",
    "DIR B", "DIR F", "DIR S", "JUM ", "NSC CLI ", "GET TIM", "GET DUR", "GET CAT", "SET NUM ",
    "SET CAT ", "SET TIT ", "DEL ", "IRE ", "IUN ", "INE ", "IDE ", "IMO ", "STA CLR", "STQ 0 REP ",
    "STA FOR", "RES", "REA", "CUE", "TAK", "JOG ", "SHU ", "GOT ", "ABO", "SSE ", "CRE ", "SBY",
    "REC STA", "REC STO", "TMR", "SAV ",
};

namespace {

constexpr const char *kWhere = "MPR QRCP";
// Has static storage, so the byte outlasts the call that starts its write; completion is only
// checked in a later step.
constexpr uint8_t kAck[1] = {QRCP_ACK};

// The links, to find one by its pipe.
CLS_PIPE *sPipes;
std::vector<QRCP_DRIVER *> sDrivers;

// A pipe report carries no driver, so the link is searched by pointer. A pipe already detached
// from its driver finds none, and its late reports are dropped.
QRCP_DRIVER *driverOf(const CLS_PIPE *pipe)
{
    for (QRCP_DRIVER *d : sDrivers)
        if (d->pipe == pipe) return d;
    return nullptr;
}

void dirty(QRCP_DRIVER *d, uint32_t bits) { d->monitor.dirty |= bits; }

void status(QRCP_DRIVER *d, const char *text) { _MPR_QRCP_MONI_STS(d, text); }

// "(%02d) "..."": the bytes after the start byte, without checksum and CR.
void logPacket(QRCP_DRIVER *d, const char *prefix, const std::string &text)
{
    _MPR_QRCP_DRV_LOG(d, prefix, "(%02d) \"%s\"", int(text.size()), text.c_str());
}

// Needs a built packet, with at least its start byte. "RES" in checksum mode is 7 bytes: 7 - 2
// leaves 5, less the two digits leaves 3, the text "RES".
std::string packetText(const QRCP_DRIVER *d, const QRCP_PACKET &p)
{
    size_t n = p.bytes.size() >= 2 ? p.bytes.size() - 2 : 0;   // start byte and CR
    if (d->prefs.checksum && n >= 2) n -= 2;
    return p.bytes.substr(1, n);
}

void resetTimer(QRCP_DRIVER *d, uint32_t seconds) { CP_TIMER_MARK(d->timer, 0, seconds); }

void writePacket(QRCP_DRIVER *d, const QRCP_PACKET &p)
{
    // The driver keeps its own copy, since a quick reply can pop the queue entry before the pipe
    // reports the write done.
    d->writing = p.bytes;
    uint32_t n = uint32_t(d->writing.size());
    if (!CLS_PIPE_WRITE(d->pipe, d->writing.data(), &n)) _MPR_QRCP_DRV_LOG(d, nullptr, "Write failed");
}

// The watchdog's time-out: the player is offline until a reply comes.
void timedOut(QRCP_DRIVER *d)
{
    // Runs on both kinds of watchdog pass, so closing a dead pipe and opening the next one each
    // light the lamp and forget the session.
    _MPR_QRCP_MONI_TOUT(d);
    _MPR_QRCP_MONI_TC(d, SMPTE_NO_TIME);
    STR_C2P("-?-", d->portText);
    d->initialised = 0;
    d->controlGranted = 0;
    _MPR_QRCP_FORGET(d);
    dirty(d, QRCP_MD_ALL);
    if (d->player) _MPR_DEV_MODIFY_DEV_STATUS(d->player, MPR_DS_OFFLINE, 1);
}

void pipeStatus(CLS_PIPE *pipe, uint16_t code, uint32_t)
{
    QRCP_DRIVER *d = driverOf(pipe);
    if (!d) return;
    if (code == CLS_PIPE_S_OPENED) {
        // Commands queued while there was no connection are not sent into the new session.
        d->queue.clear();
        status(d, "(initialize)");
        d->state = QRCP_LS_READY;
    } else if (code == CLS_PIPE_S_LOST || code == CLS_PIPE_S_CLOSED || code == CLS_PIPE_S_OPEN_FAILED) {
        // The watchdog runs at the next step, in every state (a ready link
        // would otherwise never notice its connection went).
        CP_TIMER_MARK(d->timer, 0, 0);
        // The pipe is not killed inside its own callback. NONE and CONNECTING both let
        // _MPR_QRCP_DRV_IDLE reach the watchdog with the expired timer; READY and RECOVERING would
        // skip it.
        if (d->state != QRCP_LS_CONNECTING) d->state = QRCP_LS_NONE;
    }
}

// Alternates between two passes: with a pipe it kills it and waits 3 seconds, without one it opens
// a new one and allows 10 seconds. A lost connection is thus closed at the next step and tried
// again about 3 seconds later.
void watchdog(QRCP_DRIVER *d)
{
    timedOut(d);
    if (!d->pipe) {
        d->state = QRCP_LS_CONNECTING;
        resetTimer(d, QRCP_CONNECT_SECONDS);
        CLS_ADR a;
        CLS_ADR_FROM_STORED(d->prefs.address, &a);
        // Stored before the open starts, or a status report during the open would find no driver.
        // If creating or opening fails, the 10-second timer still leads to another pass.
        d->pipe = CLS_PIPE_NEW(&sPipes, a.kind, pipeStatus, 0, 0, 0);
        if (!d->pipe || !CLS_PIPE_OPEN_ASYNC(d->pipe, &a))
            CP_CORE_MESSAGEC("[QRCP] The connection could not be opened", 0, nullptr, kWhere, 0,
                             CP_MSG_LEVEL_ERROR);
        status(d, "(connect)");
    } else {
        d->state = QRCP_LS_NONE;
        CLS_PIPE *p = d->pipe;
        // Detached before the kill, so a closing report finds no driver and is ignored.
        d->pipe = nullptr;
        CLS_PIPE_KILL(p, &sPipes);
        resetTimer(d, QRCP_REOPEN_SECONDS);
        status(d, "(nothing)");
    }
}

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// The command is out: its acknowledgement or its reply is awaited.
void written(QRCP_DRIVER *d)
{
    // Checksum mode has two stages, ACK and then reply, each with its own 5 seconds. Without it
    // the reply is the only answer.
    if (d->prefs.checksum) {
        resetTimer(d, QRCP_REPLY_SECONDS);
        d->state = QRCP_LS_WAIT_ACK;
    } else if (!d->queue.empty()) {
        resetTimer(d, QRCP_REPLY_SECONDS);
        d->state = QRCP_LS_WAIT_REPLY;
    } else {
        d->state = QRCP_LS_READY;
    }
}

}  // namespace

/* ---- settings ------------------------------------------------------------------------ */

void QRCP_INIT_PREFS(QRCP_PREFS *p)
{
    if (!p) return;
    memset(p, 0, sizeof *p);
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    // The address stays in stored form even in a host-order record; the watchdog expands it when
    // connecting.
    CLS_ADR_TO_STORED(&a, p->address);
    p->port = 1;
    p->checksum = 1;
    p->tempNumber = QRCP_TEMP_DEFAULT;
}

void QRCP_PREFS_FROM_STORED(const uint8_t *s, QRCP_PREFS *p)
{
    // The copy brings over single bytes and the address; the multi-byte numbers are then read
    // again, so port bytes 00 05 give 5 on any host. All 488 bytes must be readable.
    memcpy(p, s, sizeof *p);
    p->port = CORE_GET_BE16(s + offsetof(QRCP_PREFS, port));
    p->timedLead = CORE_GET_BE16(s + offsetof(QRCP_PREFS, timedLead));
    p->startDelay = CORE_GET_BE16(s + offsetof(QRCP_PREFS, startDelay));
    p->deviceId = CORE_GET_BE16(s + offsetof(QRCP_PREFS, deviceId));
    p->openRecTime = CORE_GET_BE32(s + offsetof(QRCP_PREFS, openRecTime));
    p->tempNumber = CORE_GET_BE32(s + offsetof(QRCP_PREFS, tempNumber));
}

void QRCP_PREFS_TO_STORED(const QRCP_PREFS *p, uint8_t *s)
{
    // Each multi-byte number needs its own line below; one left out would be stored in host order.
    memcpy(s, p, sizeof *p);
    CORE_PUT_BE16(s + offsetof(QRCP_PREFS, port), p->port);
    CORE_PUT_BE16(s + offsetof(QRCP_PREFS, timedLead), p->timedLead);
    CORE_PUT_BE16(s + offsetof(QRCP_PREFS, startDelay), p->startDelay);
    CORE_PUT_BE16(s + offsetof(QRCP_PREFS, deviceId), p->deviceId);
    CORE_PUT_BE32(s + offsetof(QRCP_PREFS, openRecTime), p->openRecTime);
    CORE_PUT_BE32(s + offsetof(QRCP_PREFS, tempNumber), p->tempNumber);
}

/* ---- words ------------------------------------------------------------------------------ */

std::string QRCP_CLEAN(const uint8_t *s)
{
    std::string out;
    if (!s) return out;
    for (uint32_t i = 1; i <= s[0]; i++) {
        const uint8_t c = s[i];
        // Escape falls under the control bytes too. Other bytes above 0x7F pass unchanged. A title
        // of "A", CR, "B" becomes "AB".
        if (c < 0x20 || c == 0x7F || (c >= QRCP_START && c <= QRCP_IGNORED)) continue;
        out += char(c);
    }
    return out;
}

int32_t _MPR_QRCP_PARSE_GET_WORD(const uint8_t *line, uint32_t *position, uint8_t *word)
{
    // Emptied first, so a caller that ignores the result still has a valid empty word.
    if (word) word[0] = 0;
    if (!line || !position || !word) return 0;
    uint32_t i = *position ? *position : 1;
    while (i <= line[0] && line[i] == ' ') i++;
    if (i > line[0] || line[i] == QRCP_CR) {
        *position = i;
        return 0;
    }
    while (i <= line[0] && line[i] != ' ' && line[i] != QRCP_CR) word[++word[0]] = line[i++];
    *position = i;
    return 1;
}

std::string QRCP_WORD(const uint8_t *line, uint32_t n)
{
    // Scans from the start for each call: "DATA 12 5" with n = 2 gives "12". n must be at least 1,
    // since w is filled only inside the loop.
    uint32_t at = 1;
    uint8_t w[256];
    for (uint32_t k = 1; k <= n; k++)
        if (!_MPR_QRCP_PARSE_GET_WORD(line, &at, w)) return std::string();
    return STR_TEXT(w);
}

int32_t _MPR_QRCP_PARSE_WORD_IS_NUM(const uint8_t *w, uint32_t *value)
{
    if (!w) return 0;
    // Values beyond 32 bits wrap, so success says nothing about the range.
    uint32_t v = 0;
    for (uint32_t i = 1; i <= w[0]; i++) {
        if (!isDigit(w[i])) return 0;
        v = v * 10 + uint32_t(w[i] - '0');
    }
    if (value) *value = v;
    return 1;
}

int32_t _MPR_QRCP_PARSE_WORD_IS_TC(const uint8_t *w, uint32_t *time)
{
    if (!w || w[0] != 11) return 0;
    for (uint32_t i = 1; i <= 11; i++) {
        const bool colon = i % 3 == 0;
        if (colon ? w[i] != ':' : !isDigit(w[i])) return 0;
    }
    auto two = [&](uint32_t at) { return uint32_t((w[at] - '0') * 10 + (w[at + 1] - '0')); };
    // One binary byte per pair: "01:02:03:04" gives 0x01020304 and "10:00:00:00" gives 0x0A000000.
    // Hours, minutes and frames are not range-checked, but a pair is at most 99 and fits its byte.
    if (time) *time = two(1) << 24 | two(4) << 16 | two(7) << 8 | two(10);
    return 1;
}

/* ---- logging ------------------------------------------------------------------------------- */

void _MPR_QRCP_DRV_LOG(QRCP_DRIVER *d, const char *prefix, const char *format, ...)
{
    if (!d || !d->prefs.log) return;
    // Longer text is cut at 511 characters.
    char text[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    char info[64];
    snprintf(info, sizeof info, "QRCP#%u%s%s", unsigned(d->prefs.deviceId), prefix ? " " : "", prefix ? prefix : "");
    CP_CORE_MESSAGEC(text, 0, info, kWhere, 0, CP_MSG_LEVEL_MESSAGE);
}

bool QRCP_QUIET(const QRCP_DRIVER *d, uint32_t n)
{
    // Scan states 1 to 99 count as a listing; the watch states from 100 up do not, so their
    // directory traffic is logged.
    const bool listing = d->scan >= QRCP_SCAN_NEXT && d->scan <= QRCP_SCAN_LISTING_END;
    return n == QRCP_STS_VID ||
           (listing && (n == QRCP_DIR_F || n == QRCP_DIR_S || n == QRCP_GET_DUR || n == QRCP_GET_CAT));
}

/* ---- queue ---------------------------------------------------------------------------------- */

QRCP_PACKET *_MPR_QRCP_PARSE_QUEUE_CMD(QRCP_DRIVER *d, uint32_t number, const std::string &argument)
{
    if (!d || number >= QRCP_COMMANDS) return nullptr;
    const std::string body = std::string(gcQRCP_WORDS[number]) + argument;
    // The command works for the player's current command, while that runs.
    MPR_ACTION *a = d->player ? d->player->current : nullptr;
    // Only a running action is tied to the packet; otherwise its pointer is null and its command
    // 0.
    if (a && !a->running) a = nullptr;
    QRCP_PACKET p{number, argument, {}, a, a ? a->command : uint16_t(0)};
    p.bytes += char(d->prefs.checksum ? QRCP_START_CHECKSUM : QRCP_START);
    if (d->prefs.addressPort) {
        char a[8];
        snprintf(a, sizeof a, "P%02u", unsigned(std::clamp<uint16_t>(d->prefs.port, 1, QRCP_PORT_MAX)));
        p.bytes += a;
    }
    p.bytes += body;
    if (d->prefs.checksum) {
        // The sum leaves out the start byte and the port. "RES" is 0x52 + 0x45 + 0x53 = 0xEA, so
        // with port 1 addressed the packet is 0xC9, "P01RESEA", CR.
        uint32_t sum = 0;
        for (unsigned char c : body) sum += c;
        char h[4];
        snprintf(h, sizeof h, "%02X", unsigned(sum & 0xFF));
        p.bytes += h;
    }
    p.bytes += char(QRCP_CR);
    d->queue.push_back(std::move(p));
    // The pointer stays good while more packets are appended, but not once this one is popped or
    // the queue is cleared.
    return &d->queue.back();
}

/* ---- receiving -------------------------------------------------------------------------------- */

void _MPR_QRCP_PARSE_ERROR(QRCP_DRIVER *d)
{
    _MPR_QRCP_DRV_LOG(d, nullptr, "RECOVERING");
    d->line[0] = 0;
    // A head still being written stays, to be sent again after recovery or ended by a late reply
    // line. A second error during recovery drops it too, as the state is no longer WRITING.
    const bool keepFirst = d->state == QRCP_LS_WRITING && !d->queue.empty();
    if (keepFirst) d->queue.erase(d->queue.begin() + 1, d->queue.end());
    else d->queue.clear();
    d->state = QRCP_LS_RECOVERING;
    // Each further error moves the deadline, so recovery ends only after 50 frames without one.
    CPT_GET(&d->recoveryTime);
    CPT_ADD_FRAMES(&d->recoveryTime, QRCP_RECOVER_FRAMES);
    _MPR_QRCP_MONI_ERR(d);
}

void _MPR_QRCP_PARSE_HAVE_PACK(QRCP_DRIVER *d)
{
    if (d->queue.empty()) return;
    uint8_t line[QRCP_LINE_MAX + 1];
    // The order of trimming matters: blanks go first so that the last two characters are the
    // checksum digits, and the port comes off last. "P01OK9A" becomes "P01OK" and then "OK".
    STR_COPY(line, d->line);
    while (line[0] && line[line[0]] == ' ') line[0]--;
    if (d->prefs.checksum) {
        if (line[0] < 3) return;
        line[0] = uint8_t(line[0] - 2);
    }
    if (d->prefs.addressPort) {
        if (line[0] < 4) return;
        memmove(line + 1, line + 4, size_t(line[0] - 3));
        line[0] = uint8_t(line[0] - 3);
    }
    // A copy, so the packet stays whole even if handling the reply changes the queue.
    const QRCP_PACKET head = d->queue.front();
    if (!QRCP_QUIET(d, head.number)) logPacket(d, "<<", STR_TEXT(line));
    const std::string first = QRCP_WORD(line, 1);
    if (first.empty()) return;
    // Kind 0 is any other first word: in WAIT_REPLY it still shows the player online but is not
    // passed on.
    int32_t kind = 0;
    if (first == "OK") kind = QRCP_R_OK;
    else if (first.rfind("ERR", 0) == 0) kind = QRCP_R_ERR;
    else if (first == "DATA") kind = QRCP_R_DATA;
    switch (d->state) {
    case QRCP_LS_WAIT_REPLY:
        if (d->player) _MPR_DEV_MODIFY_DEV_STATUS(d->player, MPR_DS_OFFLINE, 0);
        if (kind) _MPR_QRCP_PARSE_REPLY(d, head, kind, line);
        break;
    case QRCP_LS_RECOVERING: break;
    case QRCP_LS_WAIT_ACK:
        _MPR_QRCP_MONI_ERR(d);
        _MPR_QRCP_DRV_LOG(d, nullptr, "Parser Error: unexpected data, state = WAIT_ACK");
        // The reply came before its ACK. This flag makes _MPR_QRCP_PARSE_DATA keep the head and go
        // on waiting.
        d->unexpected = 1;
        break;
    default:
        _MPR_QRCP_DRV_LOG(d, nullptr, "Parser Error: unexpected data, state = %d", int(d->state));
        _MPR_QRCP_PARSE_ERROR(d);
        break;
    }
}

void _MPR_QRCP_PARSE_DATA(QRCP_DRIVER *d, const uint8_t *b, uint32_t n)
{
    for (uint32_t i = 0; d && i < n; i++) {
        const uint8_t c = b[i];
        // An answer proves the command went out, whether or not the pipe
        // has said so yet.
        if (d->state == QRCP_LS_WRITING && (c == QRCP_ACK || c == QRCP_NAK || c == QRCP_CR)) written(d);
        if (c == QRCP_START || c == QRCP_START_CHECKSUM) {
            // A start byte discards any half-received line.
            d->line[0] = 0;
        } else if (c >= 0x20 && c <= 0x7F) {
            // The length is a single byte, so characters past 255 are dropped rather than wrapping
            // it to 0.
            if (d->line[0] < QRCP_LINE_MAX) d->line[++d->line[0]] = c;
        } else if (c == QRCP_CR) {
            _MPR_QRCP_PARSE_HAVE_PACK(d);
            d->line[0] = 0;
            if (!d->prefs.checksum) {
                if (!d->queue.empty()) d->queue.pop_front();
                if (d->state != QRCP_LS_RECOVERING) d->state = QRCP_LS_READY;
            } else if (CLS_PIPE_IS_WRITE_DONE(d->pipe)) {
                if (!d->queue.empty() && !d->unexpected) {
                    d->queue.pop_front();
                } else {
                    d->unexpected = 0;
                    d->inFlight = 0;
                }
                // WAIT_ACK stays because the command's own ACK is still due, RECOVERING because it
                // has its own deadline.
                if (d->state != QRCP_LS_WAIT_ACK && d->state != QRCP_LS_RECOVERING) d->state = QRCP_LS_WRITING_ACK;
                resetTimer(d, QRCP_REPLY_SECONDS);
                uint32_t one = 1;
                CLS_PIPE_WRITE(d->pipe, kAck, &one);
            }
        } else if (c == QRCP_ACK || c == QRCP_NAK) {
            // A NAK lights the lamp and otherwise advances the state like an ACK; the reply or the
            // watchdog settles the command.
            if (c == QRCP_NAK) _MPR_QRCP_MONI_NAK(d);
            if (d->state == QRCP_LS_WAIT_ACK) {
                if (!d->queue.empty()) {
                    resetTimer(d, QRCP_REPLY_SECONDS);
                    d->state = QRCP_LS_WAIT_REPLY;
                } else {
                    d->state = QRCP_LS_READY;
                }
            }
        } else if (c == QRCP_IGNORED) {
        } else if (c == QRCP_ESCAPE) {
            // Escape leaves the collected line intact, while the unknown bytes below discard it
            // and start recovery.
            _MPR_QRCP_DRV_LOG(d, nullptr, "Parser Error: invalid data %2X (ignored)", unsigned(c));
        } else {
            _MPR_QRCP_DRV_LOG(d, nullptr, "Parser Error: invalid data %2X", unsigned(c));
            _MPR_QRCP_PARSE_ERROR(d);
        }
    }
}

/* ---- the link's step ------------------------------------------------------------------------ */

void _MPR_QRCP_DRV_IDLE(QRCP_DRIVER *d)
{
    if (!d) return;
    // READY awaits nothing and RECOVERING keeps its own deadline, so the timer does not count in
    // those two.
    if (d->state != QRCP_LS_READY && d->state != QRCP_LS_RECOVERING && CP_TIMER_EXPIRED(d->timer)) {
        watchdog(d);
        return;
    }
    if (!d->pipe) return;
    CLS_PIPE_IDLE(d->pipe);
    if (!d->pipe || !CLS_PIPE_IS_OPEN(d->pipe)) return;
    switch (d->state) {
    case QRCP_LS_WRITING_ACK:
        // The next command must wait until the ACK byte is out.
        if (CLS_PIPE_IS_WRITE_DONE(d->pipe)) d->state = QRCP_LS_READY;
        break;
    case QRCP_LS_RECOVERING: {
        CPT now;
        CPT_GET(&now);
        if (CPT_AFTER(&now, &d->recoveryTime)) {
            _MPR_QRCP_RECOVERED(d);
            _MPR_QRCP_DRV_LOG(d, nullptr, "RECOVERED");
            d->inFlight = 0;
            d->state = QRCP_LS_READY;
        }
        break;
    }
    case QRCP_LS_WRITING:
        if (CLS_PIPE_IS_WRITE_DONE(d->pipe)) written(d);
        break;
    default: break;
    }
    uint8_t b[QRCP_READ_MAX];
    uint32_t n = sizeof b;
    // At most 256 bytes are taken per step. Parsing may make the link ready, and the next command
    // then goes out in this same step.
    if (CLS_PIPE_READ(d->pipe, b, &n) && n) _MPR_QRCP_PARSE_DATA(d, b, n);
    if (d->state != QRCP_LS_READY || !d->pipe) return;
    // The player side is asked only when nothing is queued, and it may add nothing.
    if (d->queue.empty()) _MPR_QRCP_PARSE_INSERT_CMD(d);
    if (d->queue.empty()) return;
    const QRCP_PACKET &p = d->queue.front();
    // A start that is not yet due stays at the head and holds back everything behind it, so the
    // order is kept.
    if ((p.number == QRCP_TAK || p.number == QRCP_REC_STA) && !_MPR_QRCP_START_DUE(d)) return;
    if (!QRCP_QUIET(d, p.number) && p.number != QRCP_TAK && p.number != QRCP_REC_STA)
        logPacket(d, ">>", packetText(d, p));
    // Marked before the write, so the watchdog also covers a write that fails or never finishes.
    resetTimer(d, QRCP_REPLY_SECONDS);
    writePacket(d, p);
    d->state = QRCP_LS_WRITING;
}

/* ---- life ----------------------------------------------------------------------------------------- */

QRCP_DRIVER *_MPR_QRCP_DRV_INIT(const uint8_t *kindArea)
{
    if (!kindArea) return nullptr;
    auto *d = new (std::nothrow) QRCP_DRIVER{};
    if (!d) {
        CP_CORE_ERRORC("[QRCP] No memory for the driver", 0, kWhere);
        return nullptr;
    }
    QRCP_PREFS_FROM_STORED(kindArea, &d->prefs);
    // Settings out of their ranges (a record made without the kind's
    // defaults) take the defaults.
    if (d->prefs.port < 1 || d->prefs.port > QRCP_PORT_MAX) d->prefs.port = 1;
    // Out-of-range numbers are replaced, not cut: 9500 and 0 both become 8999. The frame counts
    // below are cut instead, 250 to 100.
    if (d->prefs.tempNumber < QRCP_TEMP_MIN || d->prefs.tempNumber > QRCP_TEMP_DEFAULT)
        d->prefs.tempNumber = QRCP_TEMP_DEFAULT;
    d->prefs.timedLead = std::min(d->prefs.timedLead, QRCP_FRAMES_MAX);
    d->prefs.startDelay = std::min(d->prefs.startDelay, QRCP_FRAMES_MAX);
    d->timer = CP_TIMER_NEW();
    d->spaceTimer = CP_TIMER_NEW();
    for (CP_TIMER *&w : d->watch) w = CP_TIMER_NEW();
    if (!d->timer || !d->spaceTimer || !d->watch[0] || !d->watch[1] || !d->watch[2]) {
        CP_CORE_ERRORC("[QRCP] No memory for the driver's timers", 0, kWhere);
        // The driver is not in the list yet and has neither window nor pipe, so this ends just the
        // timers and the record.
        _MPR_QRCP_DRV_KILL(&d);
        return nullptr;
    }
    // Expires at once, so the first idle step starts the connection.
    CP_TIMER_MARK(d->timer, 0, 0);
    d->state = QRCP_LS_NONE;
    d->monitor.timeCode = SMPTE_NO_TIME;
    d->monitor.dirty = QRCP_MD_ALL;
    STR_C2P("-?-", d->portText);
    // Slot 0 is a real slot, so "no clip" must be set explicitly to 20, one past the last.
    d->controlClip = d->frontClip = d->openingClip = QRCP_NONE;
    sDrivers.push_back(d);
    return d;
}

void _MPR_QRCP_DRV_KILL(QRCP_DRIVER **variable)
{
    QRCP_DRIVER *d = variable ? *variable : nullptr;
    if (!d) return;
    *variable = nullptr;
    // The window goes first, while the driver it shows still exists.
    _MPR_QRCP_MONI_KILL(d);
    // Leaving the list before the pipe is killed keeps its last reports from reaching a driver
    // about to be deleted.
    sDrivers.erase(std::remove(sDrivers.begin(), sDrivers.end(), d), sDrivers.end());
    if (d->pipe) CLS_PIPE_KILL(d->pipe, &sPipes);
    CP_TIMER_KILL(&d->timer);
    CP_TIMER_KILL(&d->spaceTimer);
    for (CP_TIMER *&w : d->watch) CP_TIMER_KILL(&w);
    delete d;
}

int32_t _MPR_QRCP_DRV_PREF(uint8_t *kindArea)
{
    if (!kindArea || !gQRCP_UI.prefDialog) return 0;
    QRCP_PREFS p;
    QRCP_PREFS_FROM_STORED(kindArea, &p);
    // The dialog edits a host-order copy, so cancelling leaves the stored settings untouched.
    if (!gQRCP_UI.prefDialog(&p)) return 0;
    QRCP_PREFS_TO_STORED(&p, kindArea);
    return 1;
}

void _MPR_QRCP_DRV_DESCRIBE(MPR_DEVICE *player, MPR_DESCRIPTION *desc)
{
    if (!player || !desc) return;
    QRCP_PREFS p;
    // Read from the player's stored settings, so no driver is needed and the port appears as
    // stored, before any range correction.
    QRCP_PREFS_FROM_STORED(player->setup.kindArea, &p);
    char text[64];
    snprintf(text, sizeof text, "Quantel RCP @ port %u", unsigned(p.port));
    STR_C2P(text, desc->kindText);
    player->descriptionChanged = 1;
}

/* ---- the monitor's state ------------------------------------------------------------------------ */

void _MPR_QRCP_MONI_NEW(QRCP_DRIVER *d)
{
    if (!d) return;
    d->monitor.dirty = QRCP_MD_ALL;
    if (gQRCP_UI.monitorNew && !d->monitor.window) d->monitor.window = gQRCP_UI.monitorNew(d);
}

void _MPR_QRCP_MONI_KILL(QRCP_DRIVER *d)
{
    if (!d || !d->monitor.window) return;
    void *w = d->monitor.window;
    // Cleared before the handler runs, so a nested call finds no window to end twice.
    d->monitor.window = nullptr;
    if (gQRCP_UI.monitorKill) gQRCP_UI.monitorKill(w);
}

void _MPR_QRCP_MONI_STS(QRCP_DRIVER *d, const char *text)
{
    if (!d || !text) return;
    uint8_t s[256];
    STR_C2P(text, s);
    // Unchanged text stops here, so repeating a status causes no redraw.
    if (!STR_COMPARE(s, d->monitor.status)) return;
    STR_COPY(d->monitor.status, s);
    dirty(d, QRCP_MD_TRANSPORT);
}

void _MPR_QRCP_MONI_TC(QRCP_DRIVER *d, uint32_t time)
{
    if (!d || d->monitor.timeCode == time) return;
    d->monitor.timeCode = time;
    dirty(d, QRCP_MD_TRANSPORT);
}

void _MPR_QRCP_MONI_LAMP(QRCP_DRIVER *d, uint32_t lamp)
{
    if (!d || lamp >= QRCP_LAMPS) return;
    // Lighting a lit lamp again renews its deadline.
    d->monitor.lamps[lamp] = {1, TIMEOUT_MARK(0, 1)};
    dirty(d, QRCP_MD_LAMPS);
}

void QRCP_MONI_CLICK_LIST(QRCP_DRIVER *d) { _MPR_QRCP_PARSE_QUEUE_CMD(d, QRCP_DIR_B, {}); }
void QRCP_MONI_CLICK_SCAN(QRCP_DRIVER *d) { _MPR_QRCP_SCAN_START(d, 0); }
void QRCP_MONI_CLICK_RELEASE(QRCP_DRIVER *d) { _MPR_QRCP_PARSE_QUEUE_CMD(d, QRCP_REL_FOR, {}); }
void QRCP_MONI_CLICK_RESET(QRCP_DRIVER *d)
{
    if (!d) return;
    // The slots are forgotten at once, without waiting for the server; the reset itself queues
    // behind earlier commands.
    for (QRCP_CLIP_SLOT &s : d->slots) s = {};
    d->controlClip = d->frontClip = d->openingClip = QRCP_NONE;
    dirty(d, QRCP_MD_DRIVER);
    _MPR_QRCP_PARSE_QUEUE_CMD(d, QRCP_RES, {});
}
