/*
 * xmliev.cpp -- the local-event transport: events of class 'KELD', id
 * 'XMLI' from processes of this user over the local channel, each with a
 * request document as direct parameter ('TEXT', or 'utxt' in UTF-16),
 * answered with the reply text once the request is done (see xmlitr.h).
 */
#include <cstring>

#include "comm/localchan.h"
#include "comm/xmlcodec.h"
#include "core/appleevents.h"
#include "xmli/xmlitr.h"

namespace {
// Borrows the bytes of the event's own parameter and copies nothing, so it may be used only while
// that event and its parameter list stay unchanged.
struct DirectParam {
    uint32_t type = 0;
    const uint8_t *data = nullptr;
    uint32_t size = 0;
};

// The direct parameter: '----' of an event made in this process, or the
// type and data of the channel's packet.
bool directParam(const CP_AEVENT *e, DirectParam *out)
{
    // This pass over all parameters comes first, so a '----' parameter wins over a channel packet
    // wherever the two stand in the list.
    for (const CP_AEPARAM &p : e->params)
        if (p.keyword == KELD_XMLI_AE_DIRECT) {
            *out = {p.type, p.data.data(), uint32_t(p.data.size())};
            return true;
        }
    for (const CP_AEPARAM &p : e->params)
        if (p.keyword == CLS_LOCAL_PARAM && p.data.size() >= 4) {
            // The packet starts with its type, high byte first: 54 45 58 54 gives 0x54455854,
            // 'TEXT'. A packet of exactly four bytes passes with size 0, which the handler then
            // refuses.
            const uint8_t *d = p.data.data();
            *out = {uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3], d + 4,
                    uint32_t(p.data.size() - 4)};
            return true;
        }
    return false;
}

// Ends the request that the handler left suspended: refcon is its record, which is disposed of
// here and must not be touched afterwards.
void completion(uint32_t, const void *text, uint32_t length, uintptr_t refcon, uint32_t, int32_t)
{
    auto *r = reinterpret_cast<KELD_XMLI_INTERFACE_REQUEST *>(refcon);
    if (text && length) {
        int16_t err = 0;
        // A failure here is only logged, as the sender must still be resumed below.
        if (!CP_AE_SET_PARAM(r->reply, KELD_XMLI_AE_DIRECT, text, length, KELD_XMLI_AE_TEXT, &err))
            _KELD_XMLI_INTERFACE_LOG("Failed to set apple event reply data", err);
    }
    // Runs without a text too, with length 0, so that the sender does not stay suspended.
    if (CLS_LOCAL_RESUME(r->returnToken, text, text ? length : 0) != CLS_LOCAL_SENT)
        _KELD_XMLI_INTERFACE_LOG("Failed to resume apple event", KELD_XMLI_AE_NOT_HANDLED);
    r->returnToken = 0;
    r->requestId = 0;
    _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(r);
}
}  // namespace

// The result stays UTF-16 and begins with exactly one byte-order mark: 3C 00 becomes FF FE 3C 00,
// while FE FF 00 3C comes out unchanged. On false, out has been overwritten all the same.
bool _KELD_XMLI_UTF16_TO_TEXT(const uint8_t *data, uint32_t size, std::string *out)
{
    XML_ENCODING encoding = XML_ENC_UTF16LE;   // host order unless a byte-order mark says otherwise
    if (size >= 2 && ((data[0] == 0xFE && data[1] == 0xFF) || (data[0] == 0xFF && data[1] == 0xFE))) {
        encoding = data[0] == 0xFE ? XML_ENC_UTF16BE : XML_ENC_UTF16LE;
        data += 2;
        size -= 2;
    }
    // With its mark, the codec reads it, here and in the request's reader.
    out->assign(encoding == XML_ENC_UTF16BE ? "\xFE\xFF" : "\xFF\xFE");
    // The explicit size matters, since UTF-16 text is full of zero bytes that would end a C
    // string.
    out->append(reinterpret_cast<const char *>(data), size);
    // Decoded only to test the text; the characters are dropped and the caller gets the bytes in
    // out.
    XML_DECODED decoded;
    return XML_CODEC_DECODE(reinterpret_cast<const uint8_t *>(out->data()), uint32_t(out->size()), &decoded) ==
           XML_CODEC_OK;
}

int16_t _KELD_XMLI_INTERFACE_AE_HANDLER(const CP_AEVENT *event, CP_AEVENT *reply, uint32_t)
{
    if (!reply) {
        _KELD_XMLI_INTERFACE_LOG("No or invalid reply apple event", KELD_XMLI_T_E_AE_REPLY);
        return KELD_XMLI_AE_NOT_HANDLED;
    }
    DirectParam p;
    // The order of the tests counts: p is filled by directParam before its type and size are
    // looked at.
    if (!event || !directParam(event, &p) || (p.type != KELD_XMLI_AE_TEXT && p.type != KELD_XMLI_AE_UTXT) ||
        !p.size) {
        _KELD_XMLI_INTERFACE_LOG("No or invalid apple event param", KELD_XMLI_AE_NOT_HANDLED);
        return KELD_XMLI_AE_NOT_HANDLED;
    }
    std::string text;
    if (p.type == KELD_XMLI_AE_UTXT) {
        if (!_KELD_XMLI_UTF16_TO_TEXT(p.data, p.size, &text)) {
            _KELD_XMLI_INTERFACE_LOG("Failed to convert unicode string", KELD_XMLI_T_E_AE_CONVERT);
            return KELD_XMLI_AE_BAD_TEXT;
        }
    } else {
        text.assign(reinterpret_cast<const char *>(p.data), p.size);
    }
    KELD_XMLI_INTERFACE_REQUEST *r = _KELD_XMLI_INTERFACE_REQUEST_ADD(KELD_XMLI_T_AE, event, reply);
    if (!r) return KELD_XMLI_AE_NOT_HANDLED;
    // The token has to be in the record before processing starts, because completion answers the
    // sender through it.
    r->returnToken = CLS_LOCAL_SUSPEND();
    if (!r->returnToken) {
        _KELD_XMLI_INTERFACE_LOG("Failed to suspend current apple event", KELD_XMLI_AE_NOT_HANDLED,
                                 "the event has no sender to answer");
        _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(r);
        return KELD_XMLI_AE_NOT_HANDLED;
    }
    if (!_KELD_XMLI_INTERFACE_REQUEST_PROCESS(r, completion, text.data(), uint32_t(text.size()))) {
        _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(r);
        return KELD_XMLI_AE_NOT_HANDLED;
    }
    // Zero means only that the request was taken; its text goes out through completion.
    return 0;
}

void _KELD_XMLI_INTERFACE_AE_START(void)
{
    KELD_XMLI_INTERFACE *in = gKELD_XMLI_INTERFACE;
    if (!in || in->aeHandler) return;
    // If the channel does not open, aeHandler stays 0, so this failure and a failed installation
    // share the report below.
    if (CLS_LOCAL_OPEN())
        in->aeHandler = CP_AE_INSTALL_EVENT_HANDLER(KELD_XMLI_AE_CLASS, KELD_XMLI_AE_ID, _KELD_XMLI_INTERFACE_AE_HANDLER, 0);
    if (!in->aeHandler) {
        _KELD_XMLI_INTERFACE_LOG("Failed to install Apple Event Handler", KELD_XMLI_T_E_AE_INSTALL,
                                 "Event class: 'KELD', Event ID: 'XMLI'");
        return;
    }
    _KELD_XMLI_INTERFACE_LOG("Apple Events enabled", 0);
}

void _KELD_XMLI_INTERFACE_AE_STOP(void)
{
    KELD_XMLI_INTERFACE *in = gKELD_XMLI_INTERFACE;
    if (!in || !in->aeHandler) return;
    CP_AE_REMOVE_EVENT_HANDLER(in->aeHandler, KELD_XMLI_AE_CLASS, KELD_XMLI_AE_ID);
    // Zero marks the transport as stopped, which lets a later start install the handler again.
    in->aeHandler = 0;
    _KELD_XMLI_INTERFACE_LOG("Apple Events disabled", 0);
}
