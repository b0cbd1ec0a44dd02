/*
 * http.h -- a small asynchronous HTTP/1.1 client, and the parser of what it
 * receives.
 *
 * Each request runs over its own TCP pipe (pipe.h) without the packet
 * protocol, driven by a core idle hook named "Read URL": the pipe opens
 * (the host name is resolved first), the request is written with
 * "Connection: Close", and everything the server sends is collected until
 * it closes, the declared content length has arrived (the exchange then
 * ends one tick later), or nothing has come for the time-out. Chunked
 * bodies are decoded in place. The completion gets the raw response:
 * status line, header lines and body.
 *
 * Request text (each line ends in CR LF):
 *   GET|POST <path> HTTP/1.1
 *   Host: <host text, or the address's host; ":port" when not 80>
 *   Accept: * / *   (without the blanks)
 *   User-Agent: Quorvantelbrix/1.0
 *   Connection: Close
 *   Content-Type: <type>          POST only
 *   Content-Length: <decimal>     POST only
 *   <empty line>[<body>]
 *
 * Refusals (answer 0, nothing sent): an empty URL, a host part not
 * introduced by "//" (GET), an empty host, a path, Host text or content
 * type holding CR, LF or NUL. Blanks in a path go out as %20.
 *
 * Results of the completion: 0 the exchange ended; 1 the connection failed,
 * or the server stopped before the declared length or the final zero-size
 * chunk, or a chunk size could not be read; 2 a partial block (threshold
 * reached); HTTP_ERR_NO_MEMORY no memory for the request text. After 0, 1
 * and HTTP_ERR_NO_MEMORY the request is finished. The completion owns the
 * block it is handed. It is never called before the call that made the
 * request has returned its id: a connection refused at once is completed
 * by the first idle step.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/pipe.h"

constexpr int32_t HTTP_ERR_NO_MEMORY = -2996;
constexpr uint16_t HTTP_DEFAULT_TIMEOUT = 20;   // seconds, for 0
constexpr uint16_t HTTP_DEFAULT_PORT = 80;

enum : int32_t {
    HTTP_DONE = 0,
    HTTP_FAILED = 1,
    HTTP_PARTIAL = 2,
};
enum : uint32_t { HTTP_METHOD_GET = 0, HTTP_METHOD_POST = 1 };

// (result, data block or null, byte count, refcon)
typedef void (*HTTP_COMPLETION)(int32_t result, void *data, uint32_t count, uintptr_t refcon);

struct HTTP_REQUEST {
    LLD links;                  // gHTTP_CLIENTs, newest first
    uint32_t id;
    uint32_t method;            // HTTP_METHOD_*
    uint8_t host[256];          // Host text; empty: the address's host
    uint16_t timeout;           // seconds
    uint8_t aborted;
    void *body;                 // POST: a copy, owned
    uint32_t bodyLength;
    uint8_t contentType[256];
    CLS_PIPE *pipe;
    void *data;                 // received bytes, a growing block
    uint32_t count;
    uint32_t deadline;          // TIMEOUT_MARK ticks; 0 = none
    uint32_t threshold;         // partial delivery; 0 = only at the end
    uint32_t chunkPos;          // offset of the CR LF before the next size line
    uint32_t contentLength;     // 0 = not declared
    uint32_t bodyBytes;         // after the header
    uint32_t pathLength;
    char *path;                 // zero-terminated, owned
    uint32_t hook;
    uint8_t finished;
    uint8_t headerDone;
    uint8_t chunked;
    uint8_t wasChunked;         // the header asked for chunks
    uint8_t lastChunk;          // the zero-size chunk was decoded
    uint8_t chunkError;
    uint8_t early;              // ended while starting: completed by the first idle step
    int32_t earlyResult;
    HTTP_COMPLETION completion;
    uintptr_t refcon;
    uint16_t port;
    uint32_t handle;            // names the request as the pipe's owner word
    CLS_PIPE *pipeList;
};
extern HTTP_REQUEST *gHTTP_CLIENTs;
extern uint32_t gHTTP_UID;

struct HTTP_CONTENT {
    uint16_t status;
    uint8_t reason[256];        // length-prefixed
    uint32_t contentLength;
    void *body;                 // a block, or null
    uint32_t bodySize;
};

// GET of a length-prefixed URL; the request's id, or 0.
uint32_t HTTP_READ_URL_EX(const uint8_t *url, HTTP_COMPLETION completion, uintptr_t refcon, uint32_t threshold);
// POST of a body to a zero-terminated URL; the request's id, or 0.
uint32_t HTTP_POST(const char *url, HTTP_COMPLETION completion, uintptr_t refcon, uint32_t threshold,
                   const void *body, uint32_t length, const uint8_t *contentType, const uint8_t *hostText,
                   uint16_t timeoutSeconds);
int32_t HTTP_ABORT(uint32_t id);

HTTP_CONTENT *HTTP_CONTENT_PARSE(const void *data, uint32_t size);
void HTTP_CONTENT_DISPOSE(HTTP_CONTENT **content);

/* ---- pieces, open for tests and fuzzing ------------------------------------------------ */
// GET grammar on a length-prefixed URL: host (length-prefixed, 64 bytes),
// port and path (zero-terminated, `pathSize` bytes); 0 when refused.
int32_t _HTTP_PARSE_URL(const uint8_t *url, uint8_t *host, uint16_t *port, char *path, uint32_t pathSize);
// POST grammar on a zero-terminated URL.
int32_t _HTTP_PARSE_URL_C(const char *url, uint8_t *host, uint16_t *port, char *path, uint32_t pathSize);
// Decodes chunks in place in data[0..*count) from *pos; 1 fine or waiting,
// 0 on a chunk error; *last set at the zero-size chunk.
int32_t _HTTP_DECHUNK(uint8_t *data, uint32_t *count, uint32_t *pos, uint8_t *last);
