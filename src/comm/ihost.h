/*
 * ihost.h -- IHOST: a small host for line-oriented internet protocols
 * (HTTP, SMTP, POP3, password change) on a raw server (server.h).
 *
 * Each connection's byte stream is matched against the keywords of its
 * host's kind; a keyword's argument is collected up to its terminator and
 * handed to the caller's keyword handler, which answers with the reply
 * calls below. The host parses HTTP request lines and common headers into
 * twelve per-connection variables, reads POST bodies by Content-length,
 * answers what the handler declines, closes silent connections and keeps
 * 64-bit byte totals.
 *
 * Keywords are recognised only at the start of a line (after a
 * connection opens, after a line feed, after a terminator or a body), so
 * a keyword's text inside a header or an argument starts nothing. The
 * variables are cleared when a connection opens, the HTTP ones again at
 * each request. The listener keeps the layer's loopback default.
 *
 * HTTP heads are refused with "400 Bad Request" and the connection closed
 * when they carry both Content-Length and Transfer-Encoding, more than one
 * Content-Length, a Content-Length that is not a decimal number, or a
 * control byte in the request line. A head must be complete within
 * IHOST_HEAD_SECONDS of its first byte, however steadily its bytes come;
 * otherwise the connection times out (event 3) and closes.
 *
 * Debug dumps (both directions) mask every secret a line can carry: the
 * rest of USER, PASS, APOP, AUTH and NEWPASS lines, of Authorization and
 * Proxy-Authorization headers, and the two lines after an AUTH line (the
 * exchange that follows it).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "comm/server.h"
#include "core/fsspec.h"

// Kinds.
enum : uint32_t {
    IHOST_KIND_HTTP = 3,
    IHOST_KIND_SMTP = 4,
    IHOST_KIND_POP3 = 5,
    IHOST_KIND_PASSWORD = 6,
};

// Keyword codes.
enum : uint32_t {
    IHOST_K_USER = 1, IHOST_K_PASS = 2, IHOST_K_QUIT = 3, IHOST_K_GET = 4, IHOST_K_HEAD = 5, IHOST_K_NOOP = 6,
    IHOST_K_BODY = 7, IHOST_K_POST = 8, IHOST_K_RSET = 9, IHOST_K_TURN = 10, IHOST_K_HELO = 11,
    IHOST_K_EHLO = 12, IHOST_K_MAIL = 13, IHOST_K_SEND = 14, IHOST_K_SOML = 15, IHOST_K_SAML = 16,
    IHOST_K_RCPT = 17, IHOST_K_VRFY = 18, IHOST_K_EXPN = 19, IHOST_K_HELP = 20, IHOST_K_DATA = 21,
    IHOST_K_NEWPASS = 22, IHOST_K_STAT = 23, IHOST_K_LIST = 24, IHOST_K_LIST_ARG = 25, IHOST_K_RETR = 26,
    IHOST_K_DELE = 27, IHOST_K_UIDL = 28, IHOST_K_UIDL_ARG = 29, IHOST_K_APOP = 30, IHOST_K_TOP = 31,
    IHOST_K_XSENDER = 32, IHOST_K_AUTH = 33,
};

// Handler modes.
enum : uint16_t {
    IHOST_MODE_SEEN = 0,      // the keyword itself (call-at-once keywords only)
    IHOST_MODE_PIECE = 1,     // the argument buffer is full: a piece
    IHOST_MODE_COMPLETE = 2,  // the argument, terminator removed
};

// Events.
enum : uint16_t {
    IHOST_EV_OPENED = 1,
    IHOST_EV_CLOSED = 2,
    IHOST_EV_TIMED_OUT = 3,   // the connection is closed right after
    IHOST_EV_SENT = 4,        // all queued output written (no file being sent)
};

// Variables.
enum : uint16_t {
    IHOST_VAR_USER = 0, IHOST_VAR_PASS, IHOST_VAR_PATH, IHOST_VAR_ACCEPT, IHOST_VAR_ACCEPT_LANGUAGE,
    IHOST_VAR_ACCEPT_ENCODING, IHOST_VAR_USER_AGENT, IHOST_VAR_HOST, IHOST_VAR_CONNECTION,
    IHOST_VAR_CONTENT_TYPE, IHOST_VAR_CONTENT_LENGTH, IHOST_VAR_REFERER, IHOST_VAR_COUNT,
};

// Debug flags.
enum : uint32_t { IHOST_DEBUG_RXD = 0x2, IHOST_DEBUG_TXD = 0x4 };

constexpr uint32_t IHOST_RECEIVE_BUFFER = 10000;
constexpr uint32_t IHOST_HEAD_SECONDS = 10;   // from an HTTP head's first byte to its end

struct IHOST_SETTINGS {
    uint32_t kind;
    uint16_t port;
    uint16_t connections;
    uint32_t timeout;          // seconds of silence; 0 = never
    uint8_t name[100];         // length-prefixed
    uint32_t debug;
};

struct IHOST;
struct IHOST_PORT;
// (host, code, mode, pipe, argument, length, user word) -> non-zero: handled
typedef int32_t (*IHOST_KEYPROC)(IHOST *host, uint32_t code, uint16_t mode, CLS_PIPE *pipe, const uint8_t *arg,
                                 uint16_t length, uintptr_t user);
// (host, event, pipe, 0, 0, user word)
typedef void (*IHOST_EVENTPROC)(IHOST *host, uint16_t event, CLS_PIPE *pipe, int32_t, int32_t, uintptr_t user);

struct IHOST {
    IHOST_PORT *ports;
    IHOST_SETTINGS settings;
    CLS_SERVER *server;
    uint32_t hook;
    uint32_t handle;            // names the host to its idle hook
    IHOST_KEYPROC keyProc;
    uintptr_t keyUser;
    IHOST_EVENTPROC eventProc;
    uintptr_t eventUser;
    uint8_t buffer[IHOST_RECEIVE_BUFFER];
};

extern uint64_t gIHOST_TOTAL_RXD;
extern uint64_t gIHOST_TOTAL_TXD;

IHOST *IHOST_INIT(const IHOST_SETTINGS *settings, IHOST_KEYPROC keyProc, uintptr_t keyUser,
                  IHOST_EVENTPROC eventProc, uintptr_t eventUser);
void IHOST_KILL(IHOST **host);
int32_t IHOST_GET_VAR(IHOST *host, CLS_PIPE *pipe, uint16_t index, uint8_t *out);
int32_t IHOST_SND_DATA(IHOST *host, CLS_PIPE *pipe, const void *data, uint32_t size);
int32_t IHOST_SND_HTTP_REPLY_EXT(IHOST *host, CLS_PIPE *pipe, const uint8_t *status, const void *body,
                                 uint32_t length, int32_t flag, const uint8_t *contentType);
int32_t IHOST_SND_HTTP_REPLY(IHOST *host, CLS_PIPE *pipe, const uint8_t *status, const void *body, uint32_t length,
                             int32_t flag);
int32_t IHOST_SND_STD_REPLY(IHOST *host, CLS_PIPE *pipe, int32_t code, const uint8_t *text);
// A "200 OK" reply whose body is the file, sent block by block as the
// output queue empties; the content type follows the file's extension.
int32_t IHOST_SND_HTTP_FILE_REPLY(IHOST *host, CLS_PIPE *pipe, const CP_FSSPEC *file);
int32_t IHOST_CLOSE_CONNECTION(IHOST *host, CLS_PIPE *pipe);
// The content type of a file name by its extension ("text/html" when none fits).
const char *IHOST_CONTENT_TYPE(const char *fileName);

// Where the secret of a protocol line begins: the length of its command or
// header name with its blank or colon (leading blanks included), compared
// without regard to case; 0 when the line carries no secret. FTP's log
// masks by it too.
size_t IHOST_SECRET_AT(const char *line, size_t length);

// Internals, open for tests: the pipe's connection opened anew, then the
// bytes through its keyword matcher as if received.
void _IHOST_RECEIVE(IHOST *host, CLS_PIPE *pipe, const void *bytes, uint32_t count);
// What a debug dump shows of a block: secrets as '*'. The state carries a
// line's start and an AUTH exchange from one block to the next.
struct IHOST_MASK {
    std::string head;      // the line so far (its first bytes)
    uint8_t masking;       // the rest of this line is secret
    uint8_t auth;          // this line is an AUTH line
    uint8_t authLines;     // lines still to mask after it
};
std::string _IHOST_MASK_SECRETS(IHOST_MASK *state, const void *bytes, uint32_t count);
