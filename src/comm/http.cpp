/*
 * http.cpp -- the HTTP client (see http.h).
 *
 * Divisions: URLs; the request text; receiving (header scan, chunks,
 * partial delivery); the pipe's status and the idle step; starting and
 * aborting; the response parser.
 *
 * Invariants:
 *  (1) a request is in gHTTP_CLIENTs from its start until the idle step
 *      finds it finished; only the idle step frees it and kills its pipe,
 *      never the pipe's own status call;
 *  (2) after the final completion (or an abort) no completion is called;
 *      none is called before the request's idle hook exists (its id has
 *      not reached the caller yet): an end met while starting waits in
 *      `early` for the first idle step;
 *  (3) data[0..count) holds the decoded bytes; chunkPos <= count or it
 *      lies inside a chunk not yet fully received.
 *
 * Distrust of the server: the block grows geometrically and stops growing
 * at HTTP_MAX_RESPONSE unless partial delivery hands it on; a chunk size
 * line is read as at most eight hexadecimal digits, must end within
 * HTTP_MAX_SIZE_LINE bytes, and a size that would carry the position past
 * 2^31 ends de-chunking as an error.
 */
#include "comm/http.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/packet.h"
#include "core/async.h"
#include "core/core.h"
#include "core/message.h"
#include "core/timers.h"

HTTP_REQUEST *gHTTP_CLIENTs = nullptr;
uint32_t gHTTP_UID = 0;

namespace {
constexpr uint32_t HTTP_MAX_RESPONSE = 1u << 30;   // without partial delivery
constexpr uint32_t HTTP_MAX_SIZE_LINE = 1024;
constexpr uint32_t HTTP_FIRST_BLOCK = 8192;
const uint8_t kHookName[] = "\x08Read URL";
constexpr const char *kUserAgent = "Quorvantelbrix/1.0";

HTTP_REQUEST *next(HTTP_REQUEST *r) { return reinterpret_cast<HTTP_REQUEST *>(r->links.next); }

HTTP_REQUEST *requestOf(uint32_t handle)
{
    return handle ? static_cast<HTTP_REQUEST *>(CP_ASYNC_FIND_COOKIE(handle)) : nullptr;
}

bool hasControl(const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (p[i] == '\r' || p[i] == '\n' || p[i] == 0) return true;
    return false;
}

/* ---- URLs --------------------------------------------------------------------------- */

// Splits "host[:port]" and checks the host; false when it is empty or too long.
bool hostAndPort(const char *from, size_t n, uint8_t *host, uint16_t *port)
{
    *port = HTTP_DEFAULT_PORT;
    const char *colon = static_cast<const char *>(memrchr(from, ':', n));
    if (colon && size_t(colon - from) + 1 < n) {
        uint32_t v = 0;
        for (const char *c = colon + 1; c < from + n; c++) {
            if (!std::isdigit(uint8_t(*c))) return false;
            v = (v * 10 + uint32_t(*c - '0')) & 0xFFFFFF;
        }
        *port = uint16_t(v);
        n = size_t(colon - from);
    }
    if (n == 0 || n > 63 || hasControl(reinterpret_cast<const uint8_t *>(from), n)) return false;
    host[0] = uint8_t(n);
    std::memcpy(host + 1, from, n);
    return true;
}

// The path from its "/" on (or "/"), blanks as %20; false when it holds CR,
// LF or NUL or does not fit.
bool takePath(const char *from, size_t n, char *path, uint32_t pathSize)
{
    std::string p = n ? std::string(from, n) : std::string("/");
    if (hasControl(reinterpret_cast<const uint8_t *>(p.data()), p.size())) return false;
    std::string out;
    for (char c : p) {
        if (c == ' ') out += "%20";
        else out += c;
    }
    if (out.size() + 1 > pathSize) return false;
    std::memcpy(path, out.c_str(), out.size() + 1);
    return true;
}

bool split(const char *s, size_t len, size_t hostAt, uint8_t *host, uint16_t *port, char *path, uint32_t pathSize)
{
    if (hostAt > len) return false;
    const char *h = s + hostAt;
    const size_t rest = len - hostAt;
    const char *slash = static_cast<const char *>(std::memchr(h, '/', rest));
    const size_t hostLen = slash ? size_t(slash - h) : rest;
    if (!hostAndPort(h, hostLen, host, port)) return false;
    return takePath(slash, slash ? rest - hostLen : 0, path, pathSize);
}
}  // namespace

int32_t _HTTP_PARSE_URL(const uint8_t *url, uint8_t *host, uint16_t *port, char *path, uint32_t pathSize)
{
    if (!url || !url[0] || !host || !port || !path) return 0;
    const char *s = reinterpret_cast<const char *>(url + 1);
    const size_t len = url[0];
    size_t hostAt;
    if (len > 7 && strncasecmp(s, "http", 4) == 0) {
        if (s[5] != '/' || s[6] != '/') return 0;   // the host must be introduced by "//"
        hostAt = 7;
    } else {
        if (len < 2 || s[0] != '/' || s[1] != '/') return 0;
        hostAt = 2;
    }
    return split(s, len, hostAt, host, port, path, pathSize);
}

int32_t _HTTP_PARSE_URL_C(const char *url, uint8_t *host, uint16_t *port, char *path, uint32_t pathSize)
{
    if (!url || !*url || !host || !port || !path) return 0;
    const size_t len = std::strlen(url);
    const size_t hostAt = len > 7 && std::strncmp(url, "http://", 7) == 0 ? 7 : 0;
    return split(url, len, hostAt, host, port, path, pathSize);
}

/* ---- the request text ------------------------------------------------------------------- */

namespace {
std::string pstr(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

bool sendRequest(HTTP_REQUEST *r)
{
    std::string text;
    text.reserve(1024);
    text += r->method == HTTP_METHOD_POST ? "POST " : "GET ";
    text += r->pathLength ? r->path : "/";
    text += " HTTP/1.1\r\nHost: ";
    text += r->host[0] ? pstr(r->host) : pstr(r->pipe->address.host);
    if (r->port != HTTP_DEFAULT_PORT) {
        text += ':';
        text += std::to_string(r->port);
    }
    text += "\r\nAccept: */*\r\nUser-Agent: ";
    text += kUserAgent;
    text += "\r\nConnection: Close\r\n";
    if (r->method == HTTP_METHOD_POST) {
        text += "Content-Type: " + pstr(r->contentType) + "\r\n";
        text += "Content-Length: " + std::to_string(r->bodyLength) + "\r\n";
    }
    text += "\r\n";
    if (r->method == HTTP_METHOD_POST) text.append(static_cast<const char *>(r->body), r->bodyLength);
    // Raw packets carry the bytes as they stand, cut to the pipe's packet size.
    return CLS_PAD_MAKE(&CLS_PAD_OUT_QUEUE(r->pipe), r->pipe, text.data(), uint32_t(text.size()), CLS_PAD_TYPE_RAW,
                        r->pipe->maxPacket, 0);
}

/* ---- receiving ---------------------------------------------------------------------------- */

// Ends the exchange: the final completion, unless aborted.
void complete(HTTP_REQUEST *r, int32_t result)
{
    if (r->finished || r->early) return;
    if (!r->hook) {   // still starting: the caller has no id yet
        r->early = 1;
        r->earlyResult = result;
        return;
    }
    r->finished = 1;
    void *data = r->data;
    const uint32_t count = r->count;
    r->data = nullptr;
    r->count = 0;
    if (data) MEM_SET_SIZE_PTR(&data, std::max<uint32_t>(count, 1));
    if (r->aborted || !r->completion) {
        MEM_DISPOSE_PTR(&data);
        return;
    }
    r->completion(result, data, count, r->refcon);
}

// Room for n more bytes; false when the block cannot grow.
bool grow(HTTP_REQUEST *r, uint32_t n)
{
    const uint32_t have = r->data ? MEM_GET_SIZE_PTR(r->data) : 0;
    if (n > HTTP_MAX_RESPONSE - r->count) return false;
    if (r->count + n <= have) return true;
    uint32_t want = std::max<uint32_t>(have ? have : HTTP_FIRST_BLOCK, 1);
    while (want < r->count + n) want = want > HTTP_MAX_RESPONSE / 2 ? HTTP_MAX_RESPONSE : want * 2;
    if (!r->data) {
        r->data = MEM_NEW_PTR(want, MEM_F_ALLOC);
        return r->data != nullptr;
    }
    return MEM_SET_SIZE_PTR(&r->data, want) != 0;
}

void scanHeader(HTTP_REQUEST *r)
{
    const auto *d = static_cast<const uint8_t *>(r->data);
    if (r->count <= 4) return;
    const uint8_t *end = nullptr;
    for (uint32_t i = 0; i + 4 <= r->count; i++)
        if (d[i] == '\r' && d[i + 1] == '\n' && d[i + 2] == '\r' && d[i + 3] == '\n') {
            end = d + i;
            break;
        }
    if (!end || uint32_t(end - d) + 4 >= r->count) return;   // a byte must follow
    r->headerDone = 1;
    const uint32_t headEnd = uint32_t(end - d);
    for (uint32_t at = 0; at < headEnd;) {
        uint32_t stop = at;
        while (stop < headEnd && d[stop] != '\r' && d[stop] != '\n') stop++;
        std::string line;
        for (uint32_t i = at; i < stop; i++)
            if (d[i] != ' ' && d[i] != '\t') line += char(std::tolower(d[i]));
        if (line == "transfer-encoding:chunked") {
            r->chunked = r->wasChunked = 1;
            r->chunkPos = headEnd + 2;
            r->contentLength = 0;
        } else if (!r->chunked && line.rfind("content-length:", 0) == 0) {
            uint64_t v = 0;
            for (size_t i = 15; i < line.size() && std::isdigit(uint8_t(line[i])); i++)
                v = std::min<uint64_t>(v * 10 + uint64_t(line[i] - '0'), UINT32_MAX);
            r->contentLength = uint32_t(v);
        }
        at = stop + 1;
    }
    r->bodyBytes = r->count - (headEnd + 4);
}

void dechunk(HTTP_REQUEST *r)
{
    if (!r->chunked) return;
    uint8_t last = 0;
    if (!_HTTP_DECHUNK(static_cast<uint8_t *>(r->data), &r->count, &r->chunkPos, &last)) {
        CP_CORE_ERRORC("De-chunking error", -1, "HTTP");
        r->chunked = 0;
        r->chunkError = 1;
    }
    if (last) {
        r->lastChunk = 1;
        r->chunked = 0;
    }
}

// The request's completion gets what has arrived so far; decoding goes on
// in a new block. Bytes from an undecoded size line on stay.
void deliverPartial(HTTP_REQUEST *r)
{
    uint32_t keep = 0;
    if (r->chunked && r->chunkPos < r->count) keep = r->count - r->chunkPos;
    const uint32_t give = r->count - keep;
    if (!give) return;
    void *block = MEM_NEW_PTR(std::max<uint32_t>(keep, HTTP_FIRST_BLOCK), MEM_F_ALLOC);
    if (!block) return;   // delivered later, whole
    std::memcpy(block, static_cast<uint8_t *>(r->data) + give, keep);
    void *out = r->data;
    r->data = block;
    r->count = keep;
    r->chunkPos = r->chunkPos >= give ? r->chunkPos - give : 0;
    MEM_SET_SIZE_PTR(&out, give);
    r->completion(HTTP_PARTIAL, out, give, r->refcon);
}

// Reads what waits; 1 when bytes were read.
int32_t appendPipeData(HTTP_REQUEST *r)
{
    uint32_t waiting = 0;
    if (!r->pipe || !CLS_PIPE_COUNT(r->pipe, &waiting) || !waiting) return 0;
    // With a threshold, blocks stay near it: a read takes what fills it.
    if (r->threshold)
        waiting = std::min(waiting, r->count < r->threshold ? r->threshold - r->count : r->threshold);
    if (!grow(r, waiting)) return 0;
    r->deadline = TIMEOUT_MARK(0, r->timeout);
    uint32_t size = waiting;
    if (!CLS_PIPE_READ(r->pipe, static_cast<uint8_t *>(r->data) + r->count, &size) || !size) return 0;
    r->count += size;
    if (!r->headerDone) scanHeader(r);
    else r->bodyBytes += size;
    if (r->headerDone) {
        if (r->chunked) dechunk(r);
        else if (r->contentLength && r->bodyBytes >= r->contentLength && !r->wasChunked)
            r->deadline = TIMEOUT_MARK(1, 0);
    }
    if (r->threshold && r->count >= r->threshold && !r->aborted && r->headerDone && !r->finished) deliverPartial(r);
    return 1;
}

// The exchange stopped short of what the header announced.
bool cutShort(const HTTP_REQUEST *r)
{
    if (!r->headerDone) return false;
    if (r->wasChunked) return !r->lastChunk || r->chunkError;
    return r->contentLength && r->bodyBytes < r->contentLength;
}

/* ---- status and idle --------------------------------------------------------------------- */

void pipeStatus(CLS_PIPE *pipe, uint16_t code, uint32_t owner)
{
    if (code == CLS_PIPE_S_NETWORK_EVENT) {   // a signal of activity only
        _CLS_WAKE();
        return;
    }
    HTTP_REQUEST *r = requestOf(owner);
    if (!r || r->pipe != pipe || r->finished || r->early) return;
    if (code == CLS_PIPE_S_OPENED) {
        if (!sendRequest(r)) {
            complete(r, HTTP_ERR_NO_MEMORY);
            return;
        }
        r->deadline = TIMEOUT_MARK(0, r->timeout);
        CLS_PROCESS_PIPE_OUT_PACKETS(pipe, nullptr, nullptr, 0);
    } else if (code == CLS_PIPE_S_CLOSED || code == CLS_PIPE_S_OPEN_FAILED) {
        // The drain stops when nothing more can be read or kept.
        for (int i = 0; i < 100000 && appendPipeData(r); i++) {}
        complete(r, code == CLS_PIPE_S_OPEN_FAILED || cutShort(r) ? HTTP_FAILED : HTTP_DONE);
    }
}

void freeRequest(HTTP_REQUEST *r)
{
    MEM_LLD_UNLINK(r, &gHTTP_CLIENTs);
    if (r->hook) CP_CORE_HOOK_UNREGISTER(r->hook);
    if (r->pipe) CLS_PIPE_KILL(r->pipe, &r->pipeList);
    CP_ASYNC_UNREGISTER_COOKIE(r->handle);
    MEM_DISPOSE_PTR(&r->body);
    MEM_DISPOSE_PTR(&r->data);
    delete[] r->path;
    delete r;
}

void idle(uint32_t handle)
{
    HTTP_REQUEST *r = requestOf(handle);
    if (!r) return;
    if (r->pipe) CLS_PIPE_IDLE(r->pipe);
    if (r->early) {
        r->early = 0;
        complete(r, r->earlyResult);
    }
    if (r->finished) {
        freeRequest(r);
        return;
    }
    appendPipeData(r);
    if (r->pipe && CLS_PIPE_IS_OPEN(r->pipe)) CLS_PROCESS_PIPE_OUT_PACKETS(r->pipe, nullptr, nullptr, 0);
    if (!r->finished && r->deadline && TIMEOUT_IS_EXPIRED(r->deadline)) {
        r->deadline = 0;
        CLS_PIPE_CLOSE(r->pipe);   // reports closed: the completion follows
        if (!r->finished) complete(r, cutShort(r) ? HTTP_FAILED : HTTP_DONE);
    }
}

uint32_t start(uint32_t method, const uint8_t *host, uint16_t port, const char *path, HTTP_COMPLETION completion,
               uintptr_t refcon, uint32_t threshold, const void *body, uint32_t length, const uint8_t *contentType,
               const uint8_t *hostText, uint16_t timeout)
{
    if (!completion) return 0;   // a request nobody hears is never sent
    auto *r = new (std::nothrow) HTTP_REQUEST{};
    if (!r) return 0;
    r->method = method;
    r->port = port;
    r->timeout = timeout ? timeout : HTTP_DEFAULT_TIMEOUT;
    if (hostText) std::memcpy(r->host, hostText, size_t(hostText[0]) + 1);
    if (contentType) std::memcpy(r->contentType, contentType, size_t(contentType[0]) + 1);
    r->pathLength = uint32_t(std::strlen(path));
    r->path = new (std::nothrow) char[r->pathLength + 1];
    if (length) {
        r->body = MEM_NEW_PTR(length, MEM_F_ALLOC);
        if (r->body) std::memcpy(r->body, body, length);
        r->bodyLength = length;
    }
    r->completion = completion;
    r->refcon = refcon;
    r->threshold = threshold;
    r->handle = CP_ASYNC_REGISTER_COOKIE(r);
    MEM_LLD_LINK_BEFORE(r, &gHTTP_CLIENTs);
    if (!r->path || (length && !r->body) || !CLS_INIT()) {
        freeRequest(r);
        return 0;
    }
    std::memcpy(r->path, path, r->pathLength + 1);
    CLS_ADR adr;
    CLS_ADR_INIT(&adr);
    adr.kind = CLS_ADR_KIND_TCPIP;
    std::memcpy(adr.host, host, size_t(host[0]) + 1);
    adr.port = int16_t(port);
    r->pipe = CLS_PIPE_NEW(&r->pipeList, CLS_PIPE_KIND_TCPIP, pipeStatus, r->handle, 0, 0);
    if (!r->pipe || !CLS_PIPE_OPEN_ASYNC(r->pipe, &adr)) {
        freeRequest(r);
        return 0;
    }
    r->hook = CP_CORE_HOOK_REGISTER_EXTENDED(idle, r->handle, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND, kHookName, 1);
    if (!r->hook) {
        freeRequest(r);
        return 0;
    }
    r->id = ++gHTTP_UID;
    if (!r->id) r->id = ++gHTTP_UID;
    return r->id;
}
}  // namespace

int32_t _HTTP_DECHUNK(uint8_t *data, uint32_t *count, uint32_t *pos, uint8_t *last)
{
    if (!data || !count || !pos || !last) return 0;
    *last = 0;
    while (*pos <= *count && *count - *pos >= 6) {
        const uint32_t p = *pos;
        if (data[p] != '\r' || data[p + 1] != '\n') return 0;
        uint32_t lineEnd = p + 2;
        while (lineEnd + 1 < *count && !(data[lineEnd] == '\r' && data[lineEnd + 1] == '\n')) lineEnd++;
        if (lineEnd + 1 >= *count) return lineEnd - p < HTTP_MAX_SIZE_LINE;   // the line is still coming
        uint32_t size = 0, digits = 0;
        for (uint32_t i = p + 2; i < lineEnd && digits < 8 && std::isxdigit(data[i]); i++, digits++)
            size = size * 16 + uint32_t(std::isdigit(data[i]) ? data[i] - '0' : (std::tolower(data[i]) - 'a' + 10));
        if (!digits) return 0;
        const uint32_t removed = lineEnd + 2 - p;
        std::memmove(data + p, data + p + removed, *count - p - removed);
        *count -= removed;
        if (size == 0) {
            *last = 1;
            return 1;
        }
        if (size > 0x7FFFFFFFu - p) return 0;   // past any block this client keeps
        *pos = p + size;
    }
    return 1;
}

uint32_t HTTP_READ_URL_EX(const uint8_t *url, HTTP_COMPLETION completion, uintptr_t refcon, uint32_t threshold)
{
    uint8_t host[64];
    uint16_t port = 0;
    char path[1024];
    if (!_HTTP_PARSE_URL(url, host, &port, path, sizeof path)) return 0;
    return start(HTTP_METHOD_GET, host, port, path, completion, refcon, threshold, nullptr, 0, nullptr, nullptr, 0);
}

uint32_t HTTP_POST(const char *url, HTTP_COMPLETION completion, uintptr_t refcon, uint32_t threshold,
                   const void *body, uint32_t length, const uint8_t *contentType, const uint8_t *hostText,
                   uint16_t timeoutSeconds)
{
    uint8_t host[64];
    uint16_t port = 0;
    char path[1024];
    if (!body || !length || !contentType || !_HTTP_PARSE_URL_C(url, host, &port, path, sizeof path)) return 0;
    if (hasControl(contentType + 1, contentType[0]) || (hostText && hasControl(hostText + 1, hostText[0]))) return 0;
    return start(HTTP_METHOD_POST, host, port, path, completion, refcon, threshold, body, length, contentType,
                 hostText, timeoutSeconds);
}

int32_t HTTP_ABORT(uint32_t id)
{
    for (HTTP_REQUEST *r = gHTTP_CLIENTs; r; r = next(r))
        if (r->id == id && id) {
            r->aborted = 1;
            r->finished = 1;
            return 1;
        }
    return 0;
}

/* ---- the response parser ----------------------------------------------------------------------- */

namespace {
void parseLine(HTTP_CONTENT *c, const std::string &line)
{
    if (line.size() >= 8 && (strncasecmp(line.c_str(), "http/1.0", 8) == 0 || strncasecmp(line.c_str(), "http/1.1", 8) == 0)) {
        size_t i = 8;
        while (i < line.size() && !std::isdigit(uint8_t(line[i]))) i++;
        size_t j = i;
        uint32_t code = 0;
        while (j < line.size() && std::isdigit(uint8_t(line[j]))) code = code * 10 + uint32_t(line[j++] - '0');
        if (j == i || j >= line.size()) return;   // the digits must be followed by a non-digit
        c->status = uint16_t(code);
        while (j < line.size() && line[j] == ' ') j++;
        if (line.size() - j >= 2) {
            const size_t n = std::min<size_t>(line.size() - j, 255);
            c->reason[0] = uint8_t(n);
            std::memcpy(c->reason + 1, line.data() + j, n);
        }
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') v++;
    if (v >= line.size()) return;   // a one-digit value counts too
    if (strncasecmp(line.c_str(), "Content-Length", 14) == 0 && colon == 14) {
        uint64_t n = 0;
        for (size_t i = v; i < line.size() && std::isdigit(uint8_t(line[i])); i++)
            n = std::min<uint64_t>(n * 10 + uint64_t(line[i] - '0'), UINT32_MAX);
        c->contentLength = uint32_t(n);
    }
}
}  // namespace

HTTP_CONTENT *HTTP_CONTENT_PARSE(const void *data, uint32_t size)
{
    if (!data || !size) return nullptr;
    auto *c = new (std::nothrow) HTTP_CONTENT{};
    if (!c) return nullptr;
    const auto *d = static_cast<const uint8_t *>(data);
    std::string line;
    uint32_t i = 0;
    while (i < size) {
        const uint8_t b = d[i];
        if (b == '\r' || b == '\n') {
            if (b == '\r' && i + 1 < size && d[i + 1] == '\n') i++;
            i++;
            if (line.empty()) {   // the end of the header
                while (i < size && (d[i] == '\r' || d[i] == '\n')) i++;
                if (i < size) {
                    c->body = MEM_NEW_PTR(size - i, MEM_F_ALLOC);
                    if (!c->body) {
                        delete c;
                        return nullptr;
                    }
                    std::memcpy(c->body, d + i, size - i);
                    c->bodySize = size - i;
                }
                return c;
            }
            parseLine(c, line);
            line.clear();
            continue;
        }
        if (b != '\t' && line.size() < 255) line += char(b);
        i++;
    }
    if (!line.empty()) parseLine(c, line);
    return c;
}

void HTTP_CONTENT_DISPOSE(HTTP_CONTENT **content)
{
    if (!content || !*content) return;
    MEM_DISPOSE_PTR(&(*content)->body);
    delete *content;
    *content = nullptr;
}
