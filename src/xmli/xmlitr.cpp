/*
 * xmlitr.cpp -- the interface record, bringing the transports in line
 * with the settings, and the list of transport requests (see xmlitr.h).
 *
 * Invariants:
 *  (1) a transport request is in the list from its ADD to its DISPOSE;
 *  (2) a request id kept in a transport request names a request whose
 *      completion has not run yet; the completion clears it first.
 */
#include "xmli/xmlitr.h"

#include "comm/localchan.h"
#include "core/appleevents.h"
#include "core/core.h"
#include "core/message.h"

KELD_XMLI_INTERFACE *gKELD_XMLI_INTERFACE = nullptr;

void _KELD_XMLI_INTERFACE_LOG(const char *text, int32_t code, const std::string &info)
{
    CP_CORE_MESSAGEC(text, code, info.c_str(), KELD_XMLI_LOCATION, 0,
                     code ? CP_MSG_LEVEL_ERROR : CP_MSG_LEVEL_MESSAGE);
}

std::string _KELD_XMLI_PORT_INFO(uint16_t port, uint16_t max)
{
    return "Port: " + std::to_string(port) + " -  Max connections: " + std::to_string(max);
}

int32_t _KELD_XMLI_INTERFACE_INIT(void)
{
    if (!gKELD_XMLI_INTERFACE) gKELD_XMLI_INTERFACE = new KELD_XMLI_INTERFACE{};
    return 1;
}

void _KELD_XMLI_INTERFACE_SETUP(void)
{
    KELD_XMLI_INTERFACE *in = gKELD_XMLI_INTERFACE;
    if (!in) return;
    const KELD_XMLI_PREFS &p = gKELD_XMLI_PREFS;
    if (p.appleEvents && !in->aeHandler) _KELD_XMLI_INTERFACE_AE_START();
    else if (!p.appleEvents && in->aeHandler) _KELD_XMLI_INTERFACE_AE_STOP();

    if (in->rawServer && (!p.rawTcp || p.tcpPort != in->rawPort || p.tcpMax != in->rawMax))
        _KELD_XMLI_INTERFACE_RAW_TCP_IP_STOP();
    in->rawPort = p.tcpPort;
    in->rawMax = p.tcpMax;
    if (p.rawTcp && !in->rawServer) _KELD_XMLI_INTERFACE_RAW_TCP_IP_START();

    if (in->http && (!p.http || p.httpPort != in->httpPort || p.httpMax != in->httpMax))
        _KELD_XMLI_INTERFACE_HTTP_STOP();
    in->httpPort = p.httpPort;
    in->httpMax = p.httpMax;
    if (p.http && !in->http) _KELD_XMLI_INTERFACE_HTTP_START();
}

void _KELD_XMLI_INTERFACE_KILL(void)
{
    KELD_XMLI_INTERFACE *in = gKELD_XMLI_INTERFACE;
    if (!in) return;
    if (in->aeHandler) _KELD_XMLI_INTERFACE_AE_STOP();
    if (in->rawServer) _KELD_XMLI_INTERFACE_RAW_TCP_IP_STOP();
    if (in->http) _KELD_XMLI_INTERFACE_HTTP_STOP();
    while (in->requests) _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(in->requests);
    delete in;
    gKELD_XMLI_INTERFACE = nullptr;
}

KELD_XMLI_INTERFACE_REQUEST *_KELD_XMLI_INTERFACE_REQUEST_ADD(uint32_t kind, const void *a, const void *b)
{
    KELD_XMLI_INTERFACE *in = gKELD_XMLI_INTERFACE;
    int32_t code = 0;
    std::string info;
    if (!in) code = KELD_XMLI_E_MEMORY;
    else if (kind > KELD_XMLI_T_HTTP) code = KELD_XMLI_T_E_KIND;
    else if (kind == KELD_XMLI_T_AE && (!a || !b)) {
        code = CP_AE_ERR_NOT_HANDLED;
        info = a ? "Failed to duplicate reply apple event" : "Failed to duplicate request apple event";
    } else if (kind != KELD_XMLI_T_AE && !a) {
        code = KELD_XMLI_T_E_KIND;
    }
    if (code) {
        _KELD_XMLI_INTERFACE_LOG("Failed to add request", code, info);
        return nullptr;
    }
    auto *r = new KELD_XMLI_INTERFACE_REQUEST{};
    r->kind = kind;
    if (kind == KELD_XMLI_T_AE) {
        r->event = new CP_AEVENT(*static_cast<const CP_AEVENT *>(a));
        r->reply = new CP_AEVENT(*static_cast<const CP_AEVENT *>(b));
    } else {
        r->pipe = const_cast<CLS_PIPE *>(static_cast<const CLS_PIPE *>(a));
        r->state = kind == KELD_XMLI_T_TCP ? uint32_t(KELD_XMLI_S_READING) : 0;
    }
    MEM_LLD_LINK_BEFORE(r, &in->requests);
    return r;
}

KELD_XMLI_INTERFACE_REQUEST *_KELD_XMLI_INTERFACE_REQUEST_FIND(const CLS_PIPE *pipe)
{
    if (!gKELD_XMLI_INTERFACE || !pipe) return nullptr;
    for (auto *r = gKELD_XMLI_INTERFACE->requests; r; r = reinterpret_cast<KELD_XMLI_INTERFACE_REQUEST *>(r->link.next))
        if (r->kind != KELD_XMLI_T_AE && r->pipe == pipe) return r;
    return nullptr;
}

KELD_XMLI_INTERFACE_REQUEST *_KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(KELD_XMLI_INTERFACE_REQUEST *r, uint32_t kind)
{
    if (!gKELD_XMLI_INTERFACE) return nullptr;
    r = r ? reinterpret_cast<KELD_XMLI_INTERFACE_REQUEST *>(r->link.next) : gKELD_XMLI_INTERFACE->requests;
    while (r && r->kind != kind) r = reinterpret_cast<KELD_XMLI_INTERFACE_REQUEST *>(r->link.next);
    return r;
}

int32_t _KELD_XMLI_INTERFACE_REQUEST_PROCESS(KELD_XMLI_INTERFACE_REQUEST *r, KELD_XMLI_COMPLETION completion,
                                             const void *text, uint32_t length)
{
    if (!r) return 0;
    if (r->requestId) KELD_XMLI_REQUEST_ABORT(r->requestId, 0, 0, nullptr);
    r->requestId = KELD_XMLI_REQUEST_HANDLE(text, length, completion, reinterpret_cast<uintptr_t>(r));
    if (!r->requestId) {
        _KELD_XMLI_INTERFACE_LOG("Failed to add request", KELD_XMLI_T_E_PROCESS);
        return 0;
    }
    return 1;
}

void _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(KELD_XMLI_INTERFACE_REQUEST *r)
{
    if (!r || !gKELD_XMLI_INTERFACE) return;
    delete r->event;
    delete r->reply;
    if (r->returnToken) CLS_LOCAL_FORGET(r->returnToken);
    if (r->requestId) KELD_XMLI_REQUEST_ABORT(r->requestId, 0, 0, nullptr);
    MEM_LLD_UNLINK(r, &gKELD_XMLI_INTERFACE->requests);
    delete r;
}
