/*
 * xmlihttp.cpp -- the HTTP transport: a request document is the body of
 * a POST, its reply the body of the answer ("text/xml"); a request that
 * failed gets an error status naming its code. Everything but POST gets
 * the host's own answer (501). See xmlitr.h.
 */
#include <algorithm>
#include <cstring>

#include "comm/address.h"
#include "comm/ihost.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "core/strings.h"
#include "xmli/xmlitr.h"

namespace {
const uint8_t kContentType[] = "\x08" "text/xml";

void completion(uint32_t, const void *text, uint32_t length, uintptr_t refcon, uint32_t, int32_t error)
{
    auto *r = reinterpret_cast<KELD_XMLI_INTERFACE_REQUEST *>(refcon);
    r->requestId = 0;
    IHOST *host = gKELD_XMLI_INTERFACE ? gKELD_XMLI_INTERFACE->http : nullptr;
    if (!host) return;
    CLS_PIPE *pipe = r->pipe;
    if (text && length) {
        uint8_t status[256] = {0};
        if (error) STR_C2P(_KELD_XMLI_INTERFACE_HTTP_XMLI_ERROR_TO_HTTP_STATUS_CODE(error).c_str(), status);
        if (!IHOST_SND_HTTP_REPLY_EXT(host, pipe, error ? status : nullptr, text, length, 0, kContentType)) {
            _KELD_XMLI_INTERFACE_LOG("Failed to send HTTP reply", KELD_XMLI_T_E_HTTP_REPLY);
            IHOST_CLOSE_CONNECTION(host, pipe);
            return;
        }
    }
    // The answer is queued (or there is none): it holds the call's end by itself.
    CLS_SERVER_RAW_HOLD(host->server, pipe, 0);
}

int32_t keywordHook(IHOST *host, uint32_t code, uint16_t mode, CLS_PIPE *pipe, const uint8_t *data, uint16_t length,
                    uintptr_t)
{
    KELD_XMLI_INTERFACE_REQUEST *r = _KELD_XMLI_INTERFACE_REQUEST_FIND(pipe);
    if (!r) {
        _KELD_XMLI_INTERFACE_LOG("Could not find data object", KELD_XMLI_T_E_HTTP_FIND);
        return 0;
    }
    if (code == IHOST_K_POST) {   // a new request: its body follows
        r->text.clear();
        r->tooLarge = 0;
        return 1;
    }
    if (code != IHOST_K_BODY) return 0;
    if (r->tooLarge) return 1;
    if (r->text.size() + length > KELD_XMLI_REQUEST_MAX) {
        r->tooLarge = 1;
        r->text.clear();
        _KELD_XMLI_INTERFACE_LOG("Request too large", KELD_XMLI_T_E_TOO_LARGE,
                                 "HTTP body larger than " + std::to_string(KELD_XMLI_REQUEST_MAX) + " bytes");
        IHOST_CLOSE_CONNECTION(host, pipe);
        return 1;
    }
    if (data && length) r->text.append(reinterpret_cast<const char *>(data), length);
    if (mode == IHOST_MODE_PIECE) return 1;
    if (mode != IHOST_MODE_COMPLETE || r->text.empty()) return 0;
    const std::string body = std::move(r->text);
    r->text.clear();
    // Answered at a later idle: a client that shuts its sending side after
    // the request still gets the answer.
    CLS_SERVER_RAW_HOLD(host->server, pipe, 1);
    const int32_t started = _KELD_XMLI_INTERFACE_REQUEST_PROCESS(r, completion, body.data(), uint32_t(body.size()));
    if (!started) CLS_SERVER_RAW_HOLD(host->server, pipe, 0);
    return started;
}

void eventHook(IHOST *host, uint16_t event, CLS_PIPE *pipe, int32_t, int32_t, uintptr_t)
{
    if (event == IHOST_EV_OPENED) {
        if (!_KELD_XMLI_PEER_ADMITTED(pipe->peerIP)) {
            _KELD_XMLI_INTERFACE_LOG("Connection refused", -1, "HTTP: a peer not listed in KELD XMLI Peers");
            IHOST_CLOSE_CONNECTION(host, pipe);
            return;
        }
        _KELD_XMLI_INTERFACE_REQUEST_ADD(KELD_XMLI_T_HTTP, pipe, nullptr);
    } else if (event == IHOST_EV_CLOSED) {
        _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(_KELD_XMLI_INTERFACE_REQUEST_FIND(pipe));
    }
}
}  // namespace

std::string _KELD_XMLI_INTERFACE_HTTP_XMLI_ERROR_TO_HTTP_STATUS_CODE(int32_t code)
{
    static const int32_t k400[] = {-10, -12, -13, -24, -34, -60, -61, -164};
    static const int32_t k403[] = {-109, -111, -114};
    static const int32_t k404[] = {-62, -70, -71, -72, -73, -74, -75, -162};
    auto in = [code](const auto &list) { return std::find(std::begin(list), std::end(list), code) != std::end(list); };
    const char *status = in(k400) ? "400 " : in(k403) ? "403 " : in(k404) ? "404 " : "500 ";
    return std::string(status) + "KELD XML Interface error code: " + std::to_string(code) + "\r\n";
}

void _KELD_XMLI_INTERFACE_HTTP_START(void)
{
    KELD_XMLI_INTERFACE *in = gKELD_XMLI_INTERFACE;
    if (!in || in->http) return;
    IHOST_SETTINGS s{};
    s.kind = IHOST_KIND_HTTP;
    s.port = in->httpPort;
    s.connections = in->httpMax;
    s.timeout = KELD_XMLI_HTTP_TIMEOUT;
    // The name goes into the replies' Location: the address the listener is
    // on (loopback unless peers are listed, then this machine's) and the port.
    std::string host = "127.0.0.1";
    if (!_KELD_XMLI_PEERS().empty()) {
        uint8_t dotted[64] = {0};
        CLS_GET_LOCAL_IPADR(dotted, nullptr);
        host.assign(reinterpret_cast<const char *>(dotted + 1), dotted[0]);
    }
    const std::string name = host + ":" + std::to_string(in->httpPort);
    STR_C2P_MAX(name.c_str(), s.name, sizeof s.name - 1);
    const uint8_t before = _KELD_XMLI_LISTEN_BEGIN();
    in->http = IHOST_INIT(&s, keywordHook, 0, eventHook, 0);
    _KELD_XMLI_LISTEN_END(before);
    if (!in->http) {
        _KELD_XMLI_INTERFACE_LOG("Failed to initialize HTTP", KELD_XMLI_T_E_HTTP_INIT);
        return;
    }
    _KELD_XMLI_INTERFACE_LOG("HTTP enabled", 0, _KELD_XMLI_PORT_INFO(in->httpPort, in->httpMax));
}

void _KELD_XMLI_INTERFACE_HTTP_STOP(void)
{
    KELD_XMLI_INTERFACE *in = gKELD_XMLI_INTERFACE;
    if (!in || !in->http) return;
    IHOST_KILL(&in->http);
    in->http = nullptr;
    while (auto *r = _KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(nullptr, KELD_XMLI_T_HTTP))
        _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(r);
    _KELD_XMLI_INTERFACE_LOG("HTTP disabled", 0);
}
