/*
 * ihost.cpp -- the internet host (see ihost.h).
 *
 * Divisions: the keyword table; connection records; matching; handler
 * calls and the default replies; sending and replies; the server's
 * status and data procedures; the idle step; start and end.
 *
 * Invariants:
 *  (1) a connection record belongs to one pipe of the host's server from
 *      that pipe's first connection until IHOST_KILL;
 *  (2) at most one of "current keyword" and "body keyword" is set;
 *  (3) a keyword completes only when its text is the start of a line
 *      (lineBytes counts the bytes of the line so far);
 *  (4) an argument never holds more than its buffer size: a full buffer is
 *      handed over (mode 1) before the next byte goes in;
 *  (5) headDeadline is non-zero exactly while an HTTP head is under way
 *      (from a byte outside a body to the completion of a keyword);
 *  (6) once closeWhenSent is set, no received byte is taken;
 *  (7) while answering (an HTTP request complete, nothing sent back yet)
 *      the silence deadline is off: a request being worked on is not cut.
 */
#include "comm/ihost.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "comm/packet.h"
#include "core/async.h"
#include "core/core.h"
#include "core/filesio.h"
#include "core/message.h"
#include "core/timers.h"

uint64_t gIHOST_TOTAL_RXD = 0;
uint64_t gIHOST_TOTAL_TXD = 0;

namespace {
const uint8_t kHookName[] = "\x05iHOST";
constexpr uint32_t VAR_MAX = 255;
constexpr uint32_t HEADER_LINE_MAX = 8000;
constexpr uint32_t ALL = 0;

struct KeyDef {
    uint32_t code;
    const char *key;
    const char *term;
    uint16_t buffer;
    uint32_t kind;   // ALL or one IHOST_KIND_*
};
// In table order; each connection's list runs the other way.
const KeyDef kKeywords[] = {
    {IHOST_K_USER, "USER ", "\r\n", 100, ALL},
    {IHOST_K_PASS, "PASS ", "\r\n", 100, ALL},
    {IHOST_K_QUIT, "QUIT", "\r\n", 100, ALL},
    {IHOST_K_NOOP, "NOOP", "\r\n", 100, ALL},
    {IHOST_K_GET, "GET ", "\r\n\r\n", 1000, IHOST_KIND_HTTP},
    {IHOST_K_HEAD, "HEAD ", "\r\n\r\n", 1000, IHOST_KIND_HTTP},
    {IHOST_K_POST, "POST ", "\r\n\r\n", 32000, IHOST_KIND_HTTP},
    {IHOST_K_BODY, "", "", 32000, IHOST_KIND_HTTP},
    {IHOST_K_RSET, "RSET", "\r\n", 100, IHOST_KIND_SMTP},
    {IHOST_K_RSET, "RSET", "\r\n", 100, IHOST_KIND_POP3},
    {IHOST_K_TURN, "TURN", "\r\n", 100, IHOST_KIND_SMTP},
    {IHOST_K_HELO, "HELO ", "\r\n", 100, IHOST_KIND_SMTP},
    {IHOST_K_EHLO, "EHLO ", "\r\n", 100, IHOST_KIND_SMTP},
    {IHOST_K_MAIL, "MAIL FROM:", "\r\n", 500, IHOST_KIND_SMTP},
    {IHOST_K_SEND, "SEND FROM:", "\r\n", 500, IHOST_KIND_SMTP},
    {IHOST_K_SOML, "SOML FROM:", "\r\n", 500, IHOST_KIND_SMTP},
    {IHOST_K_SAML, "SAML FROM:", "\r\n", 500, IHOST_KIND_SMTP},
    {IHOST_K_RCPT, "RCPT TO:", "\r\n", 500, IHOST_KIND_SMTP},
    {IHOST_K_VRFY, "VRFY ", "\r\n", 500, IHOST_KIND_SMTP},
    {IHOST_K_EXPN, "EXPN ", "\r\n", 500, IHOST_KIND_SMTP},
    {IHOST_K_HELP, "HELP", "\r\n", 100, IHOST_KIND_SMTP},
    {IHOST_K_DATA, "DATA\r\n", "\r\n.\r\n", 8200, IHOST_KIND_SMTP},
    {IHOST_K_NEWPASS, "NEWPASS ", "\r\n", 100, IHOST_KIND_PASSWORD},
    {IHOST_K_STAT, "STAT", "\r\n", 100, IHOST_KIND_POP3},
    {IHOST_K_LIST, "LIST\r", "\n", 100, IHOST_KIND_POP3},
    {IHOST_K_LIST_ARG, "LIST ", "\r\n", 100, IHOST_KIND_POP3},
    {IHOST_K_RETR, "RETR ", "\r\n", 100, IHOST_KIND_POP3},
    {IHOST_K_DELE, "DELE ", "\r\n", 100, IHOST_KIND_POP3},
    {IHOST_K_UIDL, "UIDL\r", "\n", 100, IHOST_KIND_POP3},
    {IHOST_K_UIDL_ARG, "UIDL ", "\r\n", 100, IHOST_KIND_POP3},
    {IHOST_K_APOP, "APOP ", "\r\n", 100, IHOST_KIND_POP3},
    {IHOST_K_TOP, "TOP ", "\r\n", 100, IHOST_KIND_POP3},
    {IHOST_K_XSENDER, "XSENDER ", "\r\n", 100, IHOST_KIND_POP3},
    {IHOST_K_AUTH, "AUTH ", "\r\n", 100, IHOST_KIND_POP3},
};

// HTTP header names and the variable each fills, in the order compared.
const struct {
    const char *name;
    uint16_t var;
} kHeaders[] = {
    {"Accept: ", IHOST_VAR_ACCEPT},           {"Accept-Language: ", IHOST_VAR_ACCEPT_LANGUAGE},
    {"Referer: ", IHOST_VAR_REFERER},         {"Accept-Encoding: ", IHOST_VAR_ACCEPT_ENCODING},
    {"User-Agent: ", IHOST_VAR_USER_AGENT},   {"Host: ", IHOST_VAR_HOST},
    {"Connection: ", IHOST_VAR_CONNECTION},   {"Content-type: ", IHOST_VAR_CONTENT_TYPE},
    {"Content-length: ", IHOST_VAR_CONTENT_LENGTH},
};

const struct {
    const char *ext;
    const char *type;
} kTypes[] = {
    {"text", "text/plain"}, {"txt", "text/plain"}, {"htm", "text/html"}, {"html", "text/html"},
    {"acgi", "text/html"}, {"cgi", "text/html"}, {"gif", "image/gif"}, {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"}, {"sit", "application/x-stuffit"}, {"bin", "application/x-macbinary"},
    {"ps", "application/postscript"}, {"zip", "application/zip"}, {"mov", "video/quicktime"},
    {"qt", "video/quicktime"}, {"qtvr", "video/quicktime"}, {"aiff", "audio/x-aiff"}, {"au", "audio/basic"},
    {"avi", "application/x-msvideo"}, {"mpeg", "video/mpeg"}, {"pict", "image/pict"},
    {"exe", "application/octet-stream"},
};

enum : uint8_t { FILE_NONE = 0, FILE_WAITING = 1, FILE_DUE = 2 };

struct Keyword {
    uint32_t code;
    std::string key;
    std::string term;
    std::string termWindow;
    uint16_t state;        // 0 matching the keyword, 1 the terminator
    uint8_t atOnce;
    uint16_t bufferSize;
    std::string arg;
};
}  // namespace

struct IHOST_PORT {
    IHOST_PORT *next;
    CLS_PIPE *pipe;
    std::string vars[IHOST_VAR_COUNT];
    bool varSet[IHOST_VAR_COUNT];
    uint32_t rx, tx;
    uint32_t deadline;
    Keyword *current;
    Keyword *body;
    uint32_t bodyExpected, bodyReceived;
    std::vector<Keyword> keywords;   // list order: the table reversed
    FT_FILEREF *file;
    uint8_t fileState;
    uint32_t lineBytes;
    std::string line;              // the current line's first bytes, raised
    bool firstPiece;
    bool closeWhenSent;            // a close waits for the queued output
    bool answering;                // (7)
    // The HTTP head under way: the line its last piece left open, what its
    // headers said so far, and when it must be complete.
    std::string headRest;
    bool requestLine;              // the next line is the request line
    uint8_t contentLengths;
    bool transferEncoding;
    bool badRequest;
    uint32_t headDeadline;         // (5)
    IHOST_MASK rxMask, txMask;
};

namespace {
IHOST_PORT *portOf(IHOST *h, const CLS_PIPE *pipe)
{
    if (!h || !pipe) return nullptr;
    for (IHOST_PORT *p = h->ports; p; p = p->next)
        if (p->pipe == pipe) return p;
    return nullptr;
}

uint8_t raise(uint8_t b) { return b >= 'a' && b <= 'z' ? uint8_t(b - 32) : b; }

bool sameText(const std::string &window, const std::string &pattern)
{
    if (window.size() != pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); i++)
        if (pattern[i] != '~' && window[i] != pattern[i]) return false;
    return true;
}

void setVar(IHOST_PORT *p, uint16_t index, const std::string &value)
{
    p->vars[index] = value.substr(0, VAR_MAX);
    p->varSet[index] = true;
}

void clearVars(IHOST_PORT *p, uint16_t from)
{
    for (uint16_t i = from; i < IHOST_VAR_COUNT; i++) {
        p->vars[i].clear();
        p->varSet[i] = false;
    }
}

void resetMatching(IHOST_PORT *p)
{
    for (Keyword &k : p->keywords) {
        k.state = 0;
        k.termWindow.clear();
        k.arg.clear();
    }
    p->current = nullptr;
    p->body = nullptr;
    p->bodyExpected = p->bodyReceived = 0;
    p->lineBytes = 0;
    p->line.clear();
    p->firstPiece = true;
    p->headRest.clear();
    p->requestLine = true;
    p->contentLengths = 0;
    p->transferEncoding = p->badRequest = false;
    p->headDeadline = 0;
    p->rxMask = p->txMask = IHOST_MASK{};
}

void resetPort(IHOST_PORT *p)
{
    if (p->file) FT_R_CLOSE(&p->file);
    p->fileState = FILE_NONE;
    p->rx = p->tx = 0;
    p->deadline = 0;
    p->closeWhenSent = p->answering = false;
    resetMatching(p);
}

IHOST_PORT *makePort(IHOST *h, CLS_PIPE *pipe)
{
    auto *p = new (std::nothrow) IHOST_PORT{};
    if (!p) return nullptr;
    p->pipe = pipe;
    for (const KeyDef &d : kKeywords) {
        if (d.kind != ALL && d.kind != h->settings.kind) continue;
        Keyword k{};
        k.code = d.code;
        k.key = d.key;
        k.term = d.term;
        k.atOnce = d.code == IHOST_K_DATA;
        k.bufferSize = d.buffer ? d.buffer : 100;
        p->keywords.insert(p->keywords.begin(), k);
    }
    resetMatching(p);
    p->next = h->ports;
    h->ports = p;
    return p;
}

void renew(IHOST *h, IHOST_PORT *p)
{
    p->deadline = h->settings.timeout && !p->answering ? TIMEOUT_MARK(0, h->settings.timeout) : 0;
}

// A block for the debug log, its secrets masked.
void debugDump(const char *tag, IHOST_MASK *mask, const void *data, uint32_t n)
{
    uint8_t text[32];
    text[0] = uint8_t(std::strlen(tag));
    std::memcpy(text + 1, tag, text[0]);
    const std::string shown = _IHOST_MASK_SECRETS(mask, data, n);
    CP_CORE_DEBUG(text, 0, nullptr, shown.data(), n);
}

/* ---- handler calls ------------------------------------------------------------------------ */

bool caseStarts(const std::string &s, const char *prefix)
{
    const size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

bool isControl(uint8_t c) { return c < 0x20 || c == 0x7F; }

// One line of an HTTP head, without its line feed.
void headLine(IHOST_PORT *p, const std::string &raw)
{
    std::string line;
    for (size_t i = 0; i < raw.size() && line.size() < HEADER_LINE_MAX; i++)
        if (raw[i] != '\r') line += raw[i];
    if (p->requestLine) {
        p->requestLine = false;
        // A carriage return only as the line's end; no other control byte.
        const size_t end = !raw.empty() && raw.back() == '\r' ? raw.size() - 1 : raw.size();
        for (size_t i = 0; i < end; i++)
            if (isControl(uint8_t(raw[i]))) p->badRequest = true;
        if (line.size() >= 9 && line[line.size() - 9] == ' ' &&
            (caseStarts(line.substr(line.size() - 8), "HTTP/1.1") ||
             caseStarts(line.substr(line.size() - 8), "HTTP/1.0")))
            line.erase(line.size() - 9);
        if (!line.empty() && line[0] == '/') line.erase(0, 1);
        setVar(p, IHOST_VAR_PATH, line);
        return;
    }
    // Framing the body two ways, or twice, is how a request hides another.
    if (caseStarts(line, "Transfer-Encoding:")) p->transferEncoding = true;
    if (caseStarts(line, "Content-Length:")) {
        const size_t from = line.find_first_not_of(" \t", 15);
        const size_t to = line.find_last_not_of(" \t");
        const std::string digits = from == std::string::npos ? "" : line.substr(from, to + 1 - from);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) p->badRequest = true;
        uint64_t n = 0;
        for (char c : digits) n = std::min<uint64_t>(n * 10 + uint64_t(c - '0'), UINT32_MAX);
        p->bodyExpected = uint32_t(n);
        if (p->contentLengths < 2) p->contentLengths++;
    }
    if (p->contentLengths > 1 || (p->contentLengths && p->transferEncoding)) p->badRequest = true;
    for (const auto &h : kHeaders) {
        if (!caseStarts(line, h.name)) continue;
        setVar(p, h.var, line.substr(std::strlen(h.name)));
        break;
    }
}

// The request line and headers of an HTTP head, or a piece of one: a line
// a piece leaves open waits for the next piece (last: there is none).
void parseHead(IHOST_PORT *p, const std::string &arg, bool last)
{
    if (p->firstPiece) clearVars(p, IHOST_VAR_PATH);   // nothing of the last request stays
    std::string text = std::move(p->headRest);
    p->headRest.clear();
    text += arg;
    size_t at = 0;
    while (at < text.size()) {
        size_t lf = text.find('\n', at);
        if (lf == std::string::npos) {
            if (!last) {
                p->headRest = text.substr(at, HEADER_LINE_MAX + 1);
                return;
            }
            lf = text.size();
        }
        headLine(p, text.substr(at, lf - at));
        at = lf + 1;
    }
}

int32_t callHandler(IHOST *h, IHOST_PORT *p, uint32_t code, uint16_t mode, const std::string &arg)
{
    CLS_PIPE *pipe = p->pipe;
    if (code == IHOST_K_USER) setVar(p, IHOST_VAR_USER, arg);
    if (code == IHOST_K_PASS) setVar(p, IHOST_VAR_PASS, arg);
    const bool http = h->settings.kind == IHOST_KIND_HTTP;
    const bool head = http && (code == IHOST_K_GET || code == IHOST_K_HEAD || code == IHOST_K_POST);
    if (head && !arg.empty()) {
        parseHead(p, arg, mode == IHOST_MODE_COMPLETE);
        p->firstPiece = false;
    }
    if (head && p->badRequest) {   // refused before the handler sees any of it
        static const uint8_t kBad[] = "\021400 Bad Request\r\n";
        IHOST_SND_HTTP_REPLY(h, pipe, kBad, nullptr, 0, 0);
        IHOST_CLOSE_CONNECTION(h, pipe);
        p->closeWhenSent = true;
        return 0;
    }
    if (http && code == IHOST_K_POST && mode == IHOST_MODE_COMPLETE && p->bodyExpected) {
        for (Keyword &k : p->keywords)
            if (k.code == IHOST_K_BODY) {
                p->body = &k;
                k.arg.clear();
                p->bodyReceived = 0;
            }
    }
    // The request is whole: the connection waits for its answer, however long
    // the handler takes, until something is sent back (7).
    const bool whole = http && mode == IHOST_MODE_COMPLETE && (code == IHOST_K_BODY || (head && !p->bodyExpected));
    if (whole) {
        p->answering = true;
        p->deadline = 0;
    }
    int32_t handled = 0;
    if (h->keyProc)
        handled = h->keyProc(h, code, mode, pipe, reinterpret_cast<const uint8_t *>(arg.data()),
                             uint16_t(std::min<size_t>(arg.size(), 0xFFFF)), h->keyUser);
    if (handled) return handled;
    if (h->settings.kind != IHOST_KIND_SMTP) {
        IHOST_SND_STD_REPLY(h, pipe, 501, nullptr);
        return 0;
    }
    const char *reply = nullptr;
    switch (code) {
    case IHOST_K_USER:
    case IHOST_K_PASS: reply = "250 OK\r\n"; break;
    case IHOST_K_QUIT: reply = "221 Goodbye, and thanks for the maildrop.\r\n"; break;
    case IHOST_K_NOOP: reply = "250 Why NOOP ?\r\n"; break;
    case IHOST_K_RSET: reply = "250 Reset OK\r\n"; break;
    default:
        if (code >= IHOST_K_TURN && code <= IHOST_K_DATA) reply = "502 Not supported\r\n";
        break;
    }
    if (reply) IHOST_SND_DATA(h, pipe, reply, uint32_t(std::strlen(reply)));
    if (code == IHOST_K_QUIT) IHOST_CLOSE_CONNECTION(h, pipe);
    return 0;
}

/* ---- matching ----------------------------------------------------------------------------- */

// One received byte.
void takeByte(IHOST *h, IHOST_PORT *p, uint8_t b)
{
    if (p->body) {
        Keyword &k = *p->body;
        if (k.arg.size() >= k.bufferSize) {
            callHandler(h, p, k.code, IHOST_MODE_PIECE, k.arg);
            k.arg.clear();
        }
        k.arg += char(b);
        if (++p->bodyReceived >= p->bodyExpected) {
            const std::string arg = std::move(k.arg);
            k.arg.clear();
            p->body = nullptr;
            p->bodyExpected = p->bodyReceived = 0;
            p->lineBytes = 0;
            p->line.clear();
            callHandler(h, p, IHOST_K_BODY, IHOST_MODE_COMPLETE, arg);
        }
        return;
    }
    if (h->settings.kind == IHOST_KIND_HTTP && !p->headDeadline)
        p->headDeadline = TIMEOUT_MARK(0, IHOST_HEAD_SECONDS);
    const uint8_t up = raise(b);
    if (!p->current) {
        p->lineBytes++;
        if (p->line.size() < 254) p->line += char(up);
        Keyword *hit = nullptr;
        if (p->lineBytes == p->line.size())
            for (Keyword &k : p->keywords)
                if (!k.key.empty() && k.key.size() == p->line.size() && sameText(p->line, k.key)) {
                    hit = &k;
                    break;
                }
        if (b == '\n' && !hit) {
            p->lineBytes = 0;
            p->line.clear();
        }
        if (!hit) return;
        for (Keyword &k : p->keywords) {
            k.state = 0;
            k.termWindow.clear();
            k.arg.clear();
        }
        hit->state = 1;
        p->current = hit;
        p->firstPiece = true;
        p->headRest.clear();
        p->requestLine = true;
        p->contentLengths = 0;
        p->bodyExpected = 0;
        p->transferEncoding = p->badRequest = false;
        if (hit->atOnce) callHandler(h, p, hit->code, IHOST_MODE_SEEN, std::string());
        return;
    }
    Keyword &k = *p->current;
    k.termWindow += char(up);
    if (k.termWindow.size() > k.term.size()) k.termWindow.erase(0, k.termWindow.size() - k.term.size());
    if (!k.term.empty() && sameText(k.termWindow, k.term)) {
        const size_t drop = k.term.size() - 1;
        if (k.arg.size() >= drop) k.arg.resize(k.arg.size() - drop);
        const std::string arg = std::move(k.arg);
        k.arg.clear();
        k.state = 0;
        k.termWindow.clear();
        p->current = nullptr;
        p->lineBytes = 0;
        p->line.clear();
        p->headDeadline = 0;
        callHandler(h, p, k.code, IHOST_MODE_COMPLETE, arg);
        return;
    }
    if (k.arg.size() >= k.bufferSize) {
        callHandler(h, p, k.code, IHOST_MODE_PIECE, k.arg);
        k.arg.clear();
    }
    k.arg += char(b);
}

/* ---- the server's procedures ------------------------------------------------------------------ */

void event(IHOST *h, uint16_t ev, CLS_PIPE *pipe)
{
    if (h->eventProc) h->eventProc(h, ev, pipe, 0, 0, h->eventUser);
}

void statusProc(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    auto *h = reinterpret_cast<IHOST *>(user);
    IHOST_PORT *p = portOf(h, pipe);
    switch (code) {
    case CLS_PIPE_S_OPENED:
        if (!p) p = makePort(h, pipe);
        if (!p) return;
        resetPort(p);
        clearVars(p, 0);   // a new connection sees nothing of the last one
        renew(h, p);
        event(h, IHOST_EV_OPENED, pipe);
        break;
    case CLS_PIPE_S_CLOSED:
    case CLS_PIPE_S_LOST:
        if (!p) return;
        gIHOST_TOTAL_RXD += p->rx;
        gIHOST_TOTAL_TXD += p->tx;
        event(h, IHOST_EV_CLOSED, pipe);
        resetPort(p);
        break;
    case CLS_PIPE_S_OUT_EMPTY:
        if (!p) return;
        if (p->file) {
            p->fileState = FILE_DUE;
            CP_CORE_YIELD_NO_SLEEP();
        } else {
            event(h, IHOST_EV_SENT, pipe);
        }
        break;
    case CLS_PIPE_S_PACKET_WRITING:
        if (p) renew(h, p);
        break;
    default:
        break;
    }
}

void dataProc(uintptr_t user, uint32_t, void *, uint32_t count, CLS_PIPE *pipe)
{
    auto *h = reinterpret_cast<IHOST *>(user);
    IHOST_PORT *p = portOf(h, pipe);
    if (!p) return;
    uint32_t n = std::min(count, IHOST_RECEIVE_BUFFER);
    if (!CLS_PIPE_READ(pipe, h->buffer, &n) || !n) return;
    renew(h, p);
    p->rx += n;
    if (h->settings.debug & IHOST_DEBUG_RXD) debugDump("[iHOST] Rxd", &p->rxMask, h->buffer, n);
    for (uint32_t i = 0; i < n && CLS_PIPE_IS_OPEN(pipe) && !p->closeWhenSent; i++) takeByte(h, p, h->buffer[i]);
}

}  // namespace

void _IHOST_RECEIVE(IHOST *host, CLS_PIPE *pipe, const void *bytes, uint32_t count)
{
    if (!host || !pipe || (!bytes && count)) return;
    statusProc(pipe, CLS_PIPE_S_OPENED, reinterpret_cast<uintptr_t>(host));
    IHOST_PORT *p = portOf(host, pipe);
    const auto *b = static_cast<const uint8_t *>(bytes);
    for (uint32_t i = 0; p && i < count && CLS_PIPE_IS_OPEN(pipe) && !p->closeWhenSent; i++) takeByte(host, p, b[i]);
}

namespace {

// The next block of a file reply.
void sendFileBlock(IHOST *h, IHOST_PORT *p)
{
    const uint32_t block = std::max<uint32_t>(p->pipe->maxPacket, 1);
    const uint64_t eof = FT_GET_EOF(p->file);
    uint64_t pos = 0;
    FT_GET_FPOS(p->file, &pos);
    const uint32_t n = uint32_t(std::min<uint64_t>(block, eof - std::min(eof, pos)));
    std::vector<uint8_t> buf(n);
    const bool ok = n && FT_R_READOBJ(p->file, n, buf.data());
    if (ok) IHOST_SND_DATA(h, p->pipe, buf.data(), n);
    if (!ok || pos + n >= eof) {
        FT_R_CLOSE(&p->file);
        p->fileState = FILE_NONE;
    } else {
        p->fileState = FILE_WAITING;
    }
}

void idle(uint32_t refcon)
{
    auto *h = reinterpret_cast<IHOST *>(CP_ASYNC_FIND_COOKIE(refcon));
    if (!h) return;
    CLS_SERVER_IDLE(h->server);
    for (IHOST_PORT *p = h->ports; p; p = p->next) {
        const bool headLate = p->headDeadline && TIMEOUT_IS_EXPIRED(p->headDeadline);
        if ((p->deadline && TIMEOUT_IS_EXPIRED(p->deadline)) || headLate) {
            p->deadline = p->headDeadline = 0;
            event(h, IHOST_EV_TIMED_OUT, p->pipe);
            CLS_PIPE_CLOSE(p->pipe);
        } else if (p->closeWhenSent && !p->file && !p->pipe->outQueue && !p->pipe->curOut) {
            CLS_PIPE_CLOSE(p->pipe);
        } else if (p->file && p->fileState == FILE_DUE) {
            sendFileBlock(h, p);
        }
    }
}

std::string pstr(const uint8_t *p) { return p ? std::string(reinterpret_cast<const char *>(p + 1), p[0]) : ""; }

std::string httpHead(IHOST *h, const std::string &status, const std::string &type, uint64_t length)
{
    std::string s = "HTTP/1.1 " + (status.empty() ? std::string("200 OK\r\n") : status);
    if (s.back() != '\n') s += "\r\n";
    s += "Location: http://" + pstr(h->settings.name) + "/\r\n";
    s += "Server: QZT-IHOST/1.0\r\nContent-type: " + type;
    s += "\r\nContent-length: " + std::to_string(length) + "\r\n\r\n";
    return s;
}
}  // namespace

/* ---- interfaces ------------------------------------------------------------------------------ */

IHOST *IHOST_INIT(const IHOST_SETTINGS *settings, IHOST_KEYPROC keyProc, uintptr_t keyUser,
                  IHOST_EVENTPROC eventProc, uintptr_t eventUser)
{
    if (!settings || !CLS_INIT()) return nullptr;
    auto *h = new (std::nothrow) IHOST{};
    if (!h) return nullptr;
    h->settings = *settings;
    h->settings.name[0] = std::min<uint8_t>(h->settings.name[0], 99);
    h->keyProc = keyProc;
    h->keyUser = keyUser;
    h->eventProc = eventProc;
    h->eventUser = eventUser;
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.atName[0] = std::min<uint8_t>(h->settings.name[0], 31);
    std::memcpy(s.atName + 1, h->settings.name + 1, s.atName[0]);
    s.tcpPipes = settings->connections;
    s.tcpPort = int16_t(settings->port);
    h->server = CLS_SERVER_INIT_RAW(&s, dataProc, statusProc, reinterpret_cast<uintptr_t>(h));
    if (!h->server || !h->server->pipes || !h->server->ears) {
        CLS_SERVER_KILL(h->server);
        delete h;
        return nullptr;
    }
    h->handle = CP_ASYNC_REGISTER_COOKIE(h);
    h->hook = CP_CORE_HOOK_REGISTER_EXTENDED(idle, h->handle,
                                             CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    return h;
}

void IHOST_KILL(IHOST **host)
{
    if (!host || !*host) return;
    IHOST *h = *host;
    if (h->hook) CP_CORE_HOOK_UNREGISTER(h->hook);
    CP_ASYNC_UNREGISTER_COOKIE(h->handle);
    CLS_SERVER_KILL(h->server);   // closes report to records still there
    while (h->ports) {
        IHOST_PORT *p = h->ports;
        h->ports = p->next;
        if (p->file) FT_R_CLOSE(&p->file);
        delete p;
    }
    delete h;
    *host = nullptr;
}

int32_t IHOST_GET_VAR(IHOST *host, CLS_PIPE *pipe, uint16_t index, uint8_t *out)
{
    IHOST_PORT *p = portOf(host, pipe);
    if (!out || !p || index >= IHOST_VAR_COUNT || !p->varSet[index] || p->vars[index].empty()) return 0;
    out[0] = uint8_t(p->vars[index].size());
    std::memcpy(out + 1, p->vars[index].data(), out[0]);
    return 1;
}

int32_t IHOST_SND_DATA(IHOST *host, CLS_PIPE *pipe, const void *data, uint32_t size)
{
    IHOST_PORT *p = portOf(host, pipe);
    if (!p || !data || !size || !CLS_PIPE_IS_OPEN(pipe)) return 0;
    p->tx += size;
    p->answering = false;
    renew(host, p);
    if (host->settings.debug & IHOST_DEBUG_TXD) debugDump("[IHOST] TxD", &p->txMask, data, size);
    // Merged into the last queued raw packet when it fits.
    CLS_PACKET *&queue = CLS_PAD_OUT_QUEUE(pipe);
    CLS_PACKET *last = queue;
    while (last && last->links.next) last = reinterpret_cast<CLS_PACKET *>(last->links.next);
    if (last && last->head.type == CLS_PAD_TYPE_RAW && !(last->head.flags & CLS_PAD_F_EMPTY) &&
        uint64_t(last->head.length) + size < pipe->maxPacket && last->head.length + size <= CLS_PAD_MAX_DATA) {
        MEM_LLD_UNLINK(last, &queue);
        void *block = last;
        if (MEM_SET_SIZE_PTR(&block, uint32_t(sizeof(CLS_PACKET)) + CLS_PAD_HEADER_SIZE + last->head.length + size)) {
            last = static_cast<CLS_PACKET *>(block);
            std::memcpy(CLS_PAD_DATA(last) + last->head.length, data, size);
            last->head.length += size;
            last->head.total += size;
            last->head.wireLength = uint16_t(last->head.length);
            MEM_LLD_LINK_END(last, &queue);
            return 1;
        }
        MEM_LLD_LINK_END(last, &queue);
    }
    return CLS_SERVER_SEND(host->server, pipe, data, CLS_PAD_TYPE_RAW, size);
}

int32_t IHOST_SND_HTTP_REPLY_EXT(IHOST *host, CLS_PIPE *pipe, const uint8_t *status, const void *body,
                                 uint32_t length, int32_t flag, const uint8_t *contentType)
{
    (void)flag;
    if (!portOf(host, pipe)) return 0;
    std::string s = httpHead(host, pstr(status), contentType ? pstr(contentType) : "text/html", body ? length : 0);
    if (body && length) s.append(static_cast<const char *>(body), length);
    return IHOST_SND_DATA(host, pipe, s.data(), uint32_t(s.size()));
}

int32_t IHOST_SND_HTTP_REPLY(IHOST *host, CLS_PIPE *pipe, const uint8_t *status, const void *body, uint32_t length,
                             int32_t flag)
{
    return IHOST_SND_HTTP_REPLY_EXT(host, pipe, status, body, length, flag, nullptr);
}

int32_t IHOST_SND_STD_REPLY(IHOST *host, CLS_PIPE *pipe, int32_t code, const uint8_t *text)
{
    if (!host) return 0;
    const char *coded = nullptr;
    switch (code) {
    case 0: return text && text[0] ? IHOST_SND_DATA(host, pipe, text + 1, text[0]) : 0;
    case 200: coded = "200 OK\r\n"; break;
    case 402: coded = "404 Not Found\r\n"; break;   // 402 would say Payment Required
    case 500: coded = "500 Access Denied by host\r\n"; break;
    case 501: coded = "501 Method Not Implemented\r\n"; break;
    default: return 0;
    }
    if (host->settings.kind == IHOST_KIND_HTTP) {
        uint8_t status[64];
        status[0] = uint8_t(std::strlen(coded));
        std::memcpy(status + 1, coded, status[0]);
        return IHOST_SND_HTTP_REPLY(host, pipe, status, nullptr, 0, 0);
    }
    return IHOST_SND_DATA(host, pipe, coded, uint32_t(std::strlen(coded)));
}

const char *IHOST_CONTENT_TYPE(const char *fileName)
{
    const char *dot = fileName ? std::strrchr(fileName, '.') : nullptr;
    if (dot)
        for (const auto &t : kTypes)
            if (strcasecmp(dot + 1, t.ext) == 0) return t.type;
    return "text/html";
}

int32_t IHOST_SND_HTTP_FILE_REPLY(IHOST *host, CLS_PIPE *pipe, const CP_FSSPEC *file)
{
    IHOST_PORT *p = portOf(host, pipe);
    if (!p || !file || p->file || !CLS_PIPE_IS_OPEN(pipe)) return 0;
    FT_FILEREF *ref = nullptr;
    if (!FT_R_OPEN_EXTENDED(file, &ref, 0)) return 0;
    const std::string name = pstr(file->name);
    const std::string head = httpHead(host, "", IHOST_CONTENT_TYPE(name.c_str()), FT_GET_EOF(ref));
    if (!IHOST_SND_DATA(host, pipe, head.data(), uint32_t(head.size()))) {
        FT_R_CLOSE(&ref);
        return 0;
    }
    p->file = ref;
    if (FT_GET_EOF(ref) == 0) {
        FT_R_CLOSE(&p->file);
        return 1;
    }
    p->fileState = FILE_DUE;
    CP_CORE_YIELD_NO_SLEEP();
    return 1;
}

namespace {
// Lines whose rest is secret, up to and including the blank or colon.
const char *const kSecretPrefixes[] = {
    "USER ", "PASS ", "APOP ", "AUTH ", "NEWPASS ", "Authorization:", "Proxy-Authorization:",
};
}  // namespace

size_t IHOST_SECRET_AT(const char *line, size_t length)
{
    if (!line) return 0;
    size_t at = 0;
    while (at < length && (line[at] == ' ' || line[at] == '\t')) at++;
    for (const char *prefix : kSecretPrefixes) {
        const size_t n = std::strlen(prefix);
        if (length - at >= n && strncasecmp(line + at, prefix, n) == 0) return at + n;
    }
    return 0;
}

std::string _IHOST_MASK_SECRETS(IHOST_MASK *m, const void *bytes, uint32_t count)
{
    std::string s = bytes ? std::string(static_cast<const char *>(bytes), count) : std::string();
    if (!m) return s;
    constexpr size_t HEAD_MAX = 32;   // longer than every prefix
    for (char &ch : s) {
        if (ch == '\n') {
            if (m->auth) m->authLines = 2;
            m->auth = 0;
            m->masking = m->authLines ? 1 : 0;
            if (m->authLines) m->authLines--;
            m->head.clear();
            continue;
        }
        if (ch == '\r') continue;
        if (m->masking) {
            ch = '*';
            continue;
        }
        if (m->head.size() >= HEAD_MAX) continue;
        m->head += ch;
        const size_t at = IHOST_SECRET_AT(m->head.data(), m->head.size());
        if (at && at == m->head.size()) {
            m->masking = 1;
            m->auth = strncasecmp(m->head.data() + at - 5, "AUTH ", 5) == 0;   // every prefix has 5 or more
        }
    }
    return s;
}

int32_t IHOST_CLOSE_CONNECTION(IHOST *host, CLS_PIPE *pipe)
{
    IHOST_PORT *p = portOf(host, pipe);
    if (!p) return 0;
    // Replies already queued (and a file reply) go out first; the idle step
    // closes after them.
    if (pipe->outQueue || pipe->curOut || p->file) {
        p->closeWhenSent = true;
        return 1;
    }
    return CLS_PIPE_CLOSE(pipe);
}
