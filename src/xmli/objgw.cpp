/*
 * objgw.cpp -- the object service's XML gateway (see objgw.h).
 *
 * Divisions, in order: tables, value texts, formatting (client hook),
 * commands, receiving, writing, connections, interfaces. Documents are cut
 * from the text by the connection's reader (objrd.h).
 *
 * Invariants:
 *  (1) a connection is in its gateway's list from its pipe's opened status
 *      to its lost or closed status; its pipe is its key.
 *  (2) a connection's cookie names it only while its client is open: the
 *      cookie is released before the client is killed, so late replies
 *      find nobody.
 *  (3) the first queued text stays put from its first write until the pipe
 *      reports the last of it written (the transport writes from it).
 */
#include "xmli/objgw.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "app/acmeng.h"
#include "app/acmthrottle.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/xmlparse.h"
#include "comm/xmlwrite.h"
#include "core/async.h"
#include "core/byteorder.h"
#include "core/calendar.h"
#include "core/core.h"
#include "core/datetext.h"
#include "core/numbers.h"
#include "core/msgqueue.h"
#include "core/pools.h"
#include "core/strings.h"
#include "xmli/objcl.h"
#include "xmli/objrd.h"

struct KELD_PREM_XML_CXN {
    KELD_PREM_XML_CXN *next;
    KELD_PREM_XML_GATEWAY *gateway;
    CLS_PIPE *pipe;
    KELD_PREM_XML_READER *reader;
    std::deque<std::string> out;     // finished message texts
    uint8_t writeState;              // 0 idle, 1 burst open, 2 a text being written, 3 end written
    size_t writeAt;                  // bytes of the first text handed to the pipe
    KELD_PREM_CLIENT *client;
    uint32_t cookie;
    size_t queued;                   // bytes of the texts in out
    uint8_t overflow;                // the peer reads too little: closed at the next idle
    uint8_t shut;                    // too many failed logons: closed at the next idle
    uint32_t user;                   // proved by the logon on this connection; 0 none
    std::string challenge;           // a logon's answer that waits for the throttle
    CPT challengeAt;                 // when it goes out (the throttle's delay)
};

struct KELD_PREM_XML_GATEWAY {
    KELD_PREM_XML_GATEWAY *next;
    CLS_SERVER *server;
    KELD_PREM_XML_CXN *cxns;
    KELD_PREM_SERVER block;   // every client is opened with it; the name is each open's
    uint32_t idleHook;
    uint16_t port;
};

namespace {
constexpr const char *kLocation = "KELD PREM XML";
const uint8_t kHookName[] = "\x0CPREM XML SRV";
KELD_PREM_XML_GATEWAY *sGateways;   // this process's (one, but for tests)
KELD_PREM_XML_GATEWAY *sInit;       // KELD_PREM_XML_SRV_INIT's

/* ---- tables ----------------------------------------------------------------------------- */

enum : uint8_t { E_NONE = 0, E_SERVER, E_OBJECT, E_PROPERTY, E_LINK, E_MEDIA, E_STATUS, E_USER, E_COUNT };
const char *const kElementName[E_COUNT] = {"", "server", "object", "property", "link", "media", "status", "user"};

struct Action {
    const char *name;
    uint32_t code;
    uint8_t element;
};
// Searched in order; a code's name is that of its first row.
constexpr Action kActions[] = {
    {"open", KELD_PREM_C_OPEN, E_SERVER},       {"closed", KELD_PREM_C_CLOSED, E_SERVER},
    {"list", KELD_PREM_C_LIST, E_OBJECT},       {"new", KELD_PREM_C_NEW, E_OBJECT},
    {"mod", KELD_PREM_C_MOD, E_OBJECT},         {"get", KELD_PREM_C_GET, E_OBJECT},
    {"put", KELD_PREM_C_PUT, E_OBJECT},         {"del", KELD_PREM_C_DEL, E_OBJECT},
    {"getprop", KELD_PREM_C_GETPROP, E_PROPERTY}, {"setprop", KELD_PREM_C_SETPROP, E_PROPERTY},
    {"link", KELD_PREM_C_LINK, E_LINK},         {"unlink", KELD_PREM_C_UNLINK, E_LINK},
    {"status", KELD_PREM_C_STATUS, E_STATUS},
    {"logon", KELD_PREM_XML_C_LOGON, E_USER},   {"proof", KELD_PREM_XML_C_PROOF, E_USER},
};

enum : uint8_t {
    F_NONE = 0, F_KEY, F_ID, F_NAME, F_TYPE, F_FLAVOR, F_VALUE, F_PATH, F_MEDIASTATUS, F_ITEM, F_EVENTSTATUS,
    F_DATE, F_DURATION, F_NONCE, F_PROOF, F_COUNT,
};
struct Field {
    const char *name;
    uint8_t number;
};
// Searched in order; a number's name on output is that of its first row.
constexpr Field kFields[] = {
    {"key", F_KEY},       {"extid", F_KEY},   {"keldid", F_ID},     {"id", F_ID},
    {"name", F_NAME},     {"type", F_TYPE},   {"flavor", F_FLAVOR}, {"value", F_VALUE},
    {"data", F_VALUE},    {"path", F_PATH},   {"mediastatus", F_MEDIASTATUS},
    {"item", F_ITEM},     {"eventstatus", F_EVENTSTATUS},           {"date", F_DATE},
    {"duration", F_DURATION},     {"nonce", F_NONCE}, {"proof", F_PROOF},
};

struct Named {
    const char *name;
    uint32_t code;
};
constexpr Named kObjectTypes[] = {
    {"clip", KELD_PREM_T_CLIP}, {"project", KELD_PREM_T_PROJECT}, {"story", KELD_PREM_T_PROJECT},
    {"rundown", KELD_PREM_T_RUNDOWN},
};
constexpr Named kFlavours[] = {
    {"text", KELD_PREM_FLAV_TEXT},       {"text", KELD_PREM_FLAV_STRING}, {"datetime", KELD_PREM_FLAV_DATETIME},
    {"date", KELD_PREM_FLAV_DATE},       {"duration", KELD_PREM_FLAV_DURATION},
    {"number", KELD_PREM_FLAV_NUMBER},   {"flag", KELD_PREM_FLAV_FLAG},
};

bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return tolower(uint8_t(x)) == tolower(uint8_t(y)); });
}

std::string_view pview(const uint8_t *p) { return {reinterpret_cast<const char *>(p + 1), p[0]}; }

// A length-prefixed text of a record field of `room` bytes, its length trusted no further than the field.
std::string_view fieldText(const uint8_t *p, size_t room) { return {reinterpret_cast<const char *>(p + 1), std::min<size_t>(p[0], room - 1)}; }

template <size_t N> uint32_t codeOf(const Named (&table)[N], std::string_view name)
{
    for (const Named &n : table)
        if (sameName(n.name, name)) return n.code;
    return 0;
}
template <size_t N> const char *nameOf(const Named (&table)[N], uint32_t code)
{
    for (const Named &n : table)
        if (n.code == code) return n.name;
    return "unknown";
}

const Action *actionByName(std::string_view name)
{
    for (const Action &a : kActions)
        if (sameName(a.name, name)) return &a;
    return nullptr;
}
const Action *actionByCode(uint32_t code)
{
    for (const Action &a : kActions)
        if (a.code == code) return &a;
    return nullptr;
}
uint8_t fieldByName(std::string_view name)
{
    for (const Field &f : kFields)
        if (sameName(f.name, name)) return f.number;
    return F_NONE;
}
const char *fieldName(uint8_t number)
{
    for (const Field &f : kFields)
        if (f.number == number) return f.name;
    return "";
}

/* ---- value texts ------------------------------------------------------------------------- */

void escapeInto(std::string &out, std::string_view text)
{
    const std::string z(text.substr(0, text.find('\0')));
    MEM_BUF *b = MEM_BUF_NEW(uint32_t(z.size()) + 16, 256);
    if (b && XML_WRITE_STRING(b, z.c_str(), XML_FORM_CSTRING))
        out.append(static_cast<const char *>(MEM_BUF_GET_DATA(b)), MEM_BUF_GET_DATASIZE(b));
    MEM_BUF_DISPOSE(&b);
}

std::string dateText(const CPT &t, bool withTime)
{
    DT_DATE d{};
    d.gdn = t.day;
    DT_GDN_TO_DATE(&d);
    char s[48];
    const bool noTime = t.hours == 0xFF && t.minutes == 0xFF && t.seconds == 0xFF && t.frames == 0xFF;
    if (withTime)
        snprintf(s, sizeof s, "%04d/%02d/%02d %02u:%02u:%02u", d.year, d.month, d.day, noTime ? 0u : t.hours,
                 noTime ? 0u : t.minutes, noTime ? 0u : t.seconds);
    else
        snprintf(s, sizeof s, "%04d/%02d/%02d", d.year, d.month, d.day);
    return s;
}

std::string durationText(const CPD &d)
{
    const uint32_t frames = CPD_TO_FRAMES(&d);
    const SMPTERec tc = SMPTE_FROM_WORD(SMPTE_FRAMES2TIME(frames));
    uint8_t text[16];
    SMPTE_TIME2STRING(&tc, text, 1);
    return std::string(pview(text));
}

std::string hex8(uint32_t v)
{
    char s[12];
    snprintf(s, sizeof s, "%08X", v);
    return s;
}

// The text of a property value in wire form; null when it has none.
bool valueText(const KELD_PREM_PROPERTY &p, std::string *out)
{
    const uint8_t *v = KELD_PREM_PROPERTY_VALUE(&p);
    uint32_t size = v ? p.size : 0;
    if (p.flavor == KELD_PREM_FLAV_TEXT)
        while (size && !v[size - 1]) size--;
    if (!size) return false;
    switch (p.flavor) {
    case KELD_PREM_FLAV_TEXT: *out = std::string(reinterpret_cast<const char *>(v), size); return true;
    case KELD_PREM_FLAV_STRING: *out = std::string(reinterpret_cast<const char *>(v + 1), std::min<uint32_t>(v[0], size - 1)); return true;
    case KELD_PREM_FLAV_DATETIME:
    case KELD_PREM_FLAV_DATE: {
        if (size < sizeof(CPT)) return false;
        CPT t;
        std::memcpy(&t, v, sizeof t);
        CPT_SWIXEL(&t);
        *out = dateText(t, p.flavor == KELD_PREM_FLAV_DATETIME);
        return true;
    }
    case KELD_PREM_FLAV_DURATION: {
        if (size < sizeof(CPD)) return false;
        CPD d;
        std::memcpy(&d, v, sizeof d);
        CPD_SWIXEL(&d);
        *out = durationText(d);
        return true;
    }
    case KELD_PREM_FLAV_NUMBER:
        if (size < 4) return false;
        *out = std::to_string(CORE_GET_BE32(v));
        return true;
    case KELD_PREM_FLAV_FLAG: *out = v[0] ? "Yes" : "No"; return true;
    default: *out = "unkown property data flavor"; return true;
    }
}

// A setprop value from its text, in wire form, by flavour (empty: none).
std::string valueData(uint32_t flavor, const std::string &text)
{
    auto skipOdd = [&]() {
        size_t i = 0;
        while (i < text.size() && (uint8_t(text[i]) < 32 || uint8_t(text[i]) > 127)) i++;
        return text.substr(i);
    };
    std::string out;
    switch (flavor) {
    case KELD_PREM_FLAV_TEXT: out = text; out.push_back('\0'); break;
    case KELD_PREM_FLAV_STRING: {
        const std::string s = text.substr(0, 255);
        out.push_back(char(s.size()));
        out += s;
        break;
    }
    case KELD_PREM_FLAV_DATETIME: {
        CPT t{};
        if (!CPT_STRING_TO_CPT_RFC822(skipOdd().c_str(), &t)) break;
        CPT_SWIXEL(&t);
        out.assign(reinterpret_cast<const char *>(&t), sizeof t);
        break;
    }
    case KELD_PREM_FLAV_NUMBER: {
        size_t i = 0;
        while (i < text.size() && !isdigit(uint8_t(text[i]))) i++;
        uint32_t n = 0;
        for (; i < text.size() && isdigit(uint8_t(text[i])); i++) n = n * 10 + uint32_t(text[i] - '0');
        out.resize(4);
        CORE_PUT_BE32(reinterpret_cast<uint8_t *>(out.data()), n);
        break;
    }
    case KELD_PREM_FLAV_FLAG: {
        std::string s = skipOdd();
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
        out.push_back(sameName(s, "yes") || sameName(s, "true") ? 1 : 0);
        break;
    }
    default: break;   // date, duration and unknown flavours carry no data
    }
    return out;
}

/* ---- formatting (the clients' hook) ------------------------------------------------------- */

void addField(std::string &s, const char *name, const std::string *value)
{
    s += "\t\t\t<";
    s += name;
    if (!value || value->empty()) {
        s += " />\n";
        return;
    }
    s += '>';
    escapeInto(s, *value);
    s += "</";
    s += name;
    s += ">\n";
}
void addField(std::string &s, const char *name, std::string value) { addField(s, name, &value); }
void addField(std::string &s, uint8_t number, std::string value) { addField(s, fieldName(number), &value); }

void formatObject(std::string &s, const KELD_PREM_OBJECT &o)
{
    addField(s, F_ID, hex8(o.id));
    addField(s, F_KEY, std::string(fieldText(o.key, sizeof o.key)));
    addField(s, F_TYPE, nameOf(kObjectTypes, o.type));
    if (o.type == KELD_PREM_T_CLIP)
        addField(s, F_MEDIASTATUS, o.flags & KELD_PREM_OBJ_F_MEDIA_NOT_READY ? "Not Ready" : "Ready");
    addField(s, F_NAME, std::string(fieldText(o.name, sizeof o.name)));
    addField(s, F_DATE, dateText(o.date, true));
    addField(s, F_DURATION, durationText(o.duration));
}

void formatProperty(std::string &s, const KELD_PREM_PROPERTY &p, bool media)
{
    addField(s, F_ID, hex8(p.id));
    addField(s, F_TYPE, nameOf(kObjectTypes, p.type));
    addField(s, F_NAME, std::string(fieldText(p.name, sizeof p.name)));
    std::string v;
    if (media) {   // the path: the length-prefixed text the value holds
        const uint8_t *b = KELD_PREM_PROPERTY_VALUE(&p);
        if (b) v.assign(reinterpret_cast<const char *>(b + 1), std::min<uint32_t>(b[0], p.size - 1));
        addField(s, fieldName(F_PATH), b ? &v : nullptr);
        return;
    }
    addField(s, F_FLAVOR, nameOf(kFlavours, p.flavor));
    addField(s, fieldName(F_VALUE), valueText(p, &v) ? &v : nullptr);
}

void formatStatus(std::string &s, const KELD_PREM_EVENT_STATUS &e)
{
    static const char *const kStatus[] = {"none", "BUSY", "STOP", "PLAY", "ERROR"};
    addField(s, "rundown", std::string(fieldText(e.rundownKey, sizeof e.rundownKey)));
    addField(s, "story", std::string(fieldText(e.storyKey, sizeof e.storyKey)));
    addField(s, F_ITEM, std::to_string(e.item));
    addField(s, fieldName(F_KEY), std::string(fieldText(e.itemKey, sizeof e.itemKey)));
    if (e.channel) addField(s, "channel", std::string(1, char(e.channel)));
    addField(s, F_EVENTSTATUS, kStatus[e.status <= KELD_PREM_STATUS_ERROR ? e.status : 0]);
}

KELD_PREM_XML_CXN *cxnOfCookie(uint32_t cookie)
{
    if (!cookie) return nullptr;
    for (KELD_PREM_XML_GATEWAY *g = sGateways; g; g = g->next)
        for (KELD_PREM_XML_CXN *c = g->cxns; c; c = c->next)
            if (c->cookie == cookie) return c;
    return nullptr;
}

// A finished text to the connection's queue; past the limit the connection
// is marked, not closed here: the hook runs inside its client's call.
void queue(KELD_PREM_XML_CXN *c, std::string text)
{
    if (c->overflow || c->queued + text.size() > KELD_PREM_XML_MAX_QUEUE) {
        c->overflow = 1;
        return;
    }
    c->queued += text.size();
    c->out.push_back(std::move(text));
}

void clientHook(KELD_PREM_CLIENT *, uint32_t code, const void *items, uint32_t count, const KELD_PREM_HEADER *h,
                uint32_t cookie)
{
    KELD_PREM_XML_CXN *c = cxnOfCookie(cookie);
    const Action *a = actionByCode(code);
    if (!c || !a || !h) return;   // gone, or a notice without a row ('kNGY', 'kNGd')
    const bool event = h->event != 0;
    std::string s = event ? "\t<event type=\"" : "\t<reply type=\"";
    s += a->name;
    s += '"';
    if (!event && h->commandRef) s += " cmdref=\"" + std::to_string(h->commandRef) + '"';
    if (!items || !count) {
        queue(c, s + " />\n");
        return;
    }
    s += ">\n";
    const uint32_t n = code == KELD_PREM_C_LIST ? count : 1;
    for (uint32_t i = 0; i < n; i++) {
        const char *element = kElementName[a->element];
        const KELD_PREM_PROPERTY *prop = nullptr;
        if (a->element == E_PROPERTY) {
            prop = static_cast<const KELD_PREM_PROPERTY *>(items) + i;
            if (prop->propId == KELD_PREM_PROP_MEDIA) element = kElementName[E_MEDIA];
        }
        s += "\t\t<";
        s += element;
        s += ">\n";
        switch (a->element) {
        case E_SERVER: {
            const auto *o = static_cast<const KELD_PREM_OPEN_REC *>(items) + i;
            addField(s, F_NAME, std::string(fieldText(o->name, sizeof o->name)));
            break;
        }
        case E_OBJECT: formatObject(s, static_cast<const KELD_PREM_OBJECT *>(items)[i]); break;
        case E_PROPERTY: formatProperty(s, *prop, prop->propId == KELD_PREM_PROP_MEDIA); break;
        case E_STATUS: formatStatus(s, static_cast<const KELD_PREM_EVENT_STATUS *>(items)[i]); break;
        default: break;   // links carry no fields
        }
        s += "\t\t</";
        s += element;
        s += ">\n";
    }
    s += event ? "\t</event>\n" : "\t</reply>\n";
    queue(c, std::move(s));
}

/* ---- commands ---------------------------------------------------------------------------- */

std::string_view attrName(const XML_ATTRIBUTE &a) { return pview(a.name); }

// A field's text as a length-prefixed string of at most 255 characters,
// without leading and trailing blanks, tabs and line ends or trailing NULs.
void fieldPstr(const char *text, uint8_t *out)
{
    std::string_view t(text ? text : "");
    t = t.substr(0, std::min<size_t>(t.size(), 255));
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && (blank(t.back()) || t.back() == '\0')) t.remove_suffix(1);
    out[0] = uint8_t(t.size());
    std::memcpy(out + 1, t.data(), t.size());
}

void copyCut(uint8_t *dst, const uint8_t *src, uint32_t room)
{
    dst[0] = uint8_t(std::min<uint32_t>(src[0], room - 1));
    std::memcpy(dst + 1, src + 1, dst[0]);
}

void closeClient(KELD_PREM_XML_CXN *c)
{
    if (c->cookie) CP_ASYNC_UNREGISTER_COOKIE(c->cookie);   // (2)
    c->cookie = 0;
    KELD_PREM_KILL(&c->client);
}

// "<reply type=.. cmdref=..", without its end.
std::string replyStart(const char *type, uint32_t ref)
{
    std::string s = std::string("\t<reply type=\"") + type + '"';
    if (ref) s += " cmdref=\"" + std::to_string(ref) + '"';
    return s;
}

// A refusal said to the peer: the reply of the command without items,
// with the reason.
void refuse(KELD_PREM_XML_CXN *c, const char *type, uint32_t ref, const char *why)
{
    queue(c, replyStart(type, ref) + " refused=\"" + why + "\" />\n");
}

std::string hexText(const uint8_t *b, size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += HEX_NIBBLE2CHAR(b[i] >> 4);
        s += HEX_NIBBLE2CHAR(b[i] & 0xF);
    }
    return s;
}

// Exactly 2n hexadecimal digits (blanks around them allowed) into n bytes.
bool hexBytes(const char *text, uint8_t *out, size_t n)
{
    std::string_view t(text ? text : "");
    auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    while (!t.empty() && blank(t.front())) t.remove_prefix(1);
    while (!t.empty() && blank(t.back())) t.remove_suffix(1);
    if (t.size() != n * 2) return false;
    for (size_t i = 0; i < n; i++) {
        const char hi = t[2 * i], lo = t[2 * i + 1];
        if (!isxdigit(uint8_t(hi)) || !isxdigit(uint8_t(lo))) return false;
        out[i] = uint8_t(HEX_CHAR2NIBBLE(hi) << 4 | HEX_CHAR2NIBBLE(lo));
    }
    return true;
}

// A gateway beside the engine serves a connection only for a user proved
// on it; a workstation's gateway reaches the server as a guest, and the
// server decides.
bool needsLogon(const KELD_PREM_XML_CXN *c) { return !c->gateway->block.remote; }

// logon: the name and the peer's nonce; the answer is the challenge of
// the access manager of this process (after failed proofs, later).
void logon(KELD_PREM_XML_CXN *c, uint32_t ref, const uint8_t *name, const char *nonce)
{
    KELDACM_AUTH_START start{};
    if (!needsLogon(c) || !gKELDACM_ENG) return refuse(c, "logon", ref, "no logon here");
    if (!name[0] || !hexBytes(nonce, start.clientNonce, sizeof start.clientNonce))
        return refuse(c, "logon", ref, "name and nonce needed");
    copyCut(start.name, name, sizeof start.name);
    closeClient(c);   // a new logon forgets the old user
    c->user = 0;
    KELDACM_AUTH_CHALLENGE ch;
    const uint32_t wait = KELDACM_DOOR_START(c->pipe->handle, &start, &ch);
    std::string s = replyStart("logon", ref) + ">\n\t\t<user>\n";
    addField(s, "salt", hexText(ch.salt, sizeof ch.salt));
    addField(s, "nonce", hexText(ch.serverNonce, sizeof ch.serverNonce));
    addField(s, "ops", std::to_string(ch.opsLimit));
    addField(s, "memory", std::to_string(ch.memLimitKiB));
    s += "\t\t</user>\n\t</reply>\n";
    c->challenge.clear();
    if (!wait) return queue(c, std::move(s));
    c->challenge = std::move(s);   // the idle sends it when the time comes
    _CLS_LATER(&c->challengeAt, wait);
}

// proof: the answer carries the user's id (0 refused) and, proved, the
// server's signature; too many failures close the connection at the next
// idle.
void proof(KELD_PREM_XML_CXN *c, uint32_t ref, const char *text)
{
    KELDACM_AUTH_PROOF p{};
    if (!needsLogon(c) || !gKELDACM_ENG) return refuse(c, "proof", ref, "no logon here");
    if (!hexBytes(text, p.proof, sizeof p.proof)) return refuse(c, "proof", ref, "a proof of 32 bytes needed");
    KELDACM_AUTH_RESULT r;
    uint32_t failures = 0;
    c->user = KELDACM_DOOR_PROOF(c->pipe->handle, &p, &r, &failures);
    c->challenge.clear();
    if (c->user) CLS_SERVER_PIPE_ADMIT(c->gateway->server, c->pipe, 0);   // it leaves the guard's hold
    std::string s = replyStart("proof", ref) + ">\n\t\t<user>\n";
    addField(s, F_ID, hex8(c->user));
    addField(s, "signature", hexText(r.serverSignature, sizeof r.serverSignature));
    s += "\t\t</user>\n\t</reply>\n";
    queue(c, std::move(s));
    if (failures >= KELDACM_THROTTLE_CLOSE_AFTER) c->shut = 1;   // (logged by the access manager)
}

struct Command {
    const Action *action;
    uint32_t ref;
    bool has[F_COUNT];
    const char *text[F_COUNT];
};

void execute(KELD_PREM_XML_CXN *c, const Command &cmd)
{
    uint8_t f[F_COUNT][256];
    for (uint8_t i = 1; i < F_COUNT; i++) fieldPstr(cmd.text[i], f[i]);
    auto need = [&](std::initializer_list<uint8_t> list) {
        for (uint8_t n : list)
            if (!cmd.has[n]) return false;
        return true;
    };
    switch (cmd.action->code) {
    case KELD_PREM_XML_C_LOGON: logon(c, cmd.ref, f[F_NAME], cmd.text[F_NONCE]); return;
    case KELD_PREM_XML_C_PROOF: proof(c, cmd.ref, cmd.text[F_PROOF]); return;
    case KELD_PREM_C_OPEN: {
        if (!need({F_NAME})) return;
        if (needsLogon(c) && !c->user) return refuse(c, "open", cmd.ref, "no user proved");
        // A workstation's gateway has no logon of its own: a peer that opens is admitted, its server deciding.
        if (!needsLogon(c)) CLS_SERVER_PIPE_ADMIT(c->gateway->server, c->pipe, 0);
        closeClient(c);
        KELD_PREM_SERVER &block = c->gateway->block;
        copyCut(block.name, f[F_NAME], sizeof block.name);
        c->cookie = CP_ASYNC_REGISTER_COOKIE(c);
        // Its answer comes through the hook; the engine checks each request against the proved user.
        c->client = KELD_PREM_INIT(&block, clientHook, c->cookie, needsLogon(c) ? c->pipe->handle : 0);
        return;
    }
    case KELD_PREM_C_LIST: {
        uint32_t type = 0;
        if (cmd.has[F_TYPE] && !(type = codeOf(kObjectTypes, pview(f[F_TYPE])))) return;
        KELD_PREM_OBJ_LIST(c->client, type, 0, f[F_KEY], 1, cmd.ref);
        return;
    }
    case KELD_PREM_C_GET:
        if (need({F_KEY})) KELD_PREM_OBJ_GET(c->client, f[F_KEY], cmd.ref);
        return;
    case KELD_PREM_C_PUT: {
        if (!need({F_KEY, F_TYPE, F_NAME})) return;
        KELD_PREM_OBJECT o{};
        if (!(o.type = codeOf(kObjectTypes, pview(f[F_TYPE])))) return;
        copyCut(o.key, f[F_KEY], sizeof o.key);
        copyCut(o.name, f[F_NAME], sizeof o.name);
        KELD_PREM_OBJ_PUT(c->client, &o, cmd.ref);
        return;
    }
    case KELD_PREM_C_SETPROP: {
        if (!need({F_ID, F_TYPE, F_NAME})) return;
        KELD_PREM_PROPERTY p{};
        if (!(p.type = codeOf(kObjectTypes, pview(f[F_TYPE])))) return;
        char id[12];
        STR_P2C(f[F_ID], id);
        id[8] = 0;
        p.id = uint32_t(strtoul(id, nullptr, 16));
        copyCut(p.name, f[F_NAME], sizeof p.name);
        std::string value;
        if (cmd.has[F_FLAVOR] && cmd.has[F_VALUE]) {
            p.flavor = f[F_FLAVOR][0] ? codeOf(kFlavours, pview(f[F_FLAVOR])) : KELD_PREM_FLAV_STRING;
            value = valueData(p.flavor, cmd.text[F_VALUE] ? cmd.text[F_VALUE] : "");
        }
        p.size = uint32_t(value.size());
        if (p.size) p.value = CP_ASYNC_REGISTER_COOKIE(value.data());
        KELD_PREM_OBJ_PROP_SET(c->client, &p, cmd.ref);
        if (p.value) CP_ASYNC_UNREGISTER_COOKIE(p.value);
        return;
    }
    default: return;   // recognised, not carried out
    }
}

XML_NODE *firstElement(XML_NODE *n)
{
    for (; n; n = n->next)
        if (n->kind == XML_K_ELEMENT) return n;
    return nullptr;
}

void haveDocument(XML_PARSER *parser, uintptr_t user)
{
    auto *c = reinterpret_cast<KELD_PREM_XML_CXN *>(user);
    XML_NODE *root = firstElement(parser->tree.firstRoot);
    if (!root || !sameName(pview(root->data.name), "prem")) return;
    for (XML_NODE *n = firstElement(root->child); n; n = firstElement(n->next)) {
        if (!sameName(pview(n->data.name), "command") || !n->data.attributeCount) continue;
        Command cmd{};
        for (uint16_t i = 0; i < n->data.attributeCount; i++) {
            const XML_ATTRIBUTE &at = n->data.attributes[i];
            if (sameName(attrName(at), "type")) {
                cmd.action = actionByName(pview(at.value));
            } else if (sameName(attrName(at), "cmdref")) {
                char v[256];
                STR_P2C(at.value, v);
                cmd.ref = uint32_t(strtoul(v, nullptr, 10));
            }
        }
        if (!cmd.action) continue;
        XML_NODE *element = firstElement(n->child);
        while (element && !sameName(pview(element->data.name), kElementName[cmd.action->element]))
            element = firstElement(element->next);
        if (!element) continue;
        for (XML_NODE *fn = firstElement(element->child); fn; fn = firstElement(fn->next)) {
            const uint8_t number = fieldByName(pview(fn->data.name));
            if (!number) continue;
            cmd.has[number] = true;
            cmd.text[number] = fn->data.content;
        }
        execute(c, cmd);
        // The command may have replaced the client; the connection stays (it goes only with its pipe).
    }
}

/* ---- receiving --------------------------------------------------------------------------- */

KELD_PREM_XML_CXN *cxnOfPipe(KELD_PREM_XML_GATEWAY *g, const CLS_PIPE *pipe)
{
    for (KELD_PREM_XML_CXN *c = g->cxns; c; c = c->next)
        if (c->pipe == pipe) return c;
    return nullptr;
}

void srvData(uintptr_t user, uint32_t, void *, uint32_t count, CLS_PIPE *pipe)
{
    auto *g = reinterpret_cast<KELD_PREM_XML_GATEWAY *>(user);
    KELD_PREM_XML_CXN *c = cxnOfPipe(g, pipe);
    if (!c || !count) return;
    uint8_t *room = KELD_PREM_XML_READER_ROOM(c->reader, count);
    if (!room) {   // reported by the reader
        CLS_PIPE_CLOSE(pipe);
        return;
    }
    uint32_t got = count;
    if (!CLS_PIPE_READ(pipe, room, &got)) got = 0;
    if (cxnOfPipe(g, pipe) != c) return;   // the read met the end: the connection has gone
    KELD_PREM_XML_READER_TAKE(c->reader, std::min(got, count), haveDocument, reinterpret_cast<uintptr_t>(c));
}

/* ---- writing ----------------------------------------------------------------------------- */

const char kBurstStart[] = "<prem>\n";    // with its NUL: 8 bytes
const char kBurstEnd[] = "</prem>\n";     // 9 bytes

// A pipe call may idle the pipe, whose closed status disposes of its
// connection: after each, the connection is found again by its pipe.
bool pipeWrite(KELD_PREM_XML_GATEWAY *g, CLS_PIPE *pipe, const void *data, uint32_t size)
{
    uint32_t n = size;
    return CLS_PIPE_WRITE(pipe, data, &n) && n && cxnOfPipe(g, pipe);
}

void stepWriter(KELD_PREM_XML_GATEWAY *g, CLS_PIPE *pipe)
{
    KELD_PREM_XML_CXN *c = cxnOfPipe(g, pipe);
    if (!c) return;
    if (c->shut && CLS_PIPE_IS_OPEN(pipe)) {
        CLS_PIPE_CLOSE(pipe);
        return;
    }
    if (c->overflow && CLS_PIPE_IS_OPEN(pipe)) {
        char info[48];
        snprintf(info, sizeof info, "%u bytes unread", uint32_t(c->queued));
        CLS_PIPE_REPORT(pipe, "PREM-XML peer reads too little: connection closed", -1, info, kLocation);
        CLS_PIPE_CLOSE(pipe);   // its closed status disposes of the connection
        return;
    }
    if (!CLS_PIPE_IS_OPEN(pipe)) {
        c->writeState = 0;
        c->writeAt = 0;
        return;
    }
    const bool done = CLS_PIPE_IS_WRITE_DONE(pipe);
    if (!(c = cxnOfPipe(g, pipe)) || !done) return;
    if (!c->out.empty()) {
        const std::string &text = c->out.front();
        switch (c->writeState) {
        case 0:
        case 3:
            if (pipeWrite(g, pipe, kBurstStart, sizeof kBurstStart)) c->writeState = 1;
            break;
        case 1:
        case 2:
            if (c->writeState == 2 && c->writeAt >= text.size()) {   // (3): the pipe is done with it
                c->queued -= text.size();
                c->out.pop_front();
                c->writeAt = 0;
                c->writeState = 1;
                break;
            }
            if (text.empty()) {
                c->writeState = 2;
                break;
            }
            {
                const uint32_t n = uint32_t(std::min<size_t>(text.size() - c->writeAt, KELD_PREM_XML_MAX_WRITE));
                if (pipeWrite(g, pipe, text.data() + c->writeAt, n)) {
                    c->writeAt += n;
                    c->writeState = 2;
                }
            }
            break;
        }
        return;
    }
    if (c->writeState == 2) {   // the queue emptied under a text: cannot happen, but stay in step
        c->writeState = 1;
        c->writeAt = 0;
    }
    if (c->writeState == 1 && pipeWrite(g, pipe, kBurstEnd, sizeof kBurstEnd)) c->writeState = 3;
    else if (c->writeState == 3) c->writeState = 0;
}

/* ---- connections ------------------------------------------------------------------------- */

void cxnDispose(KELD_PREM_XML_GATEWAY *g, KELD_PREM_XML_CXN *c)
{
    for (KELD_PREM_XML_CXN **p = &g->cxns; *p; p = &(*p)->next)
        if (*p == c) {
            *p = c->next;
            break;
        }
    closeClient(c);
    if (needsLogon(c)) KELDACM_DOOR_FORGET(c->pipe->handle);
    KELD_PREM_XML_READER_KILL(&c->reader);
    delete c;
}

void cxnNew(KELD_PREM_XML_GATEWAY *g, CLS_PIPE *pipe)
{
    if (KELD_PREM_XML_CXN *old = cxnOfPipe(g, pipe)) cxnDispose(g, old);
    auto *c = new (std::nothrow) KELD_PREM_XML_CXN{};
    if (c) c->reader = KELD_PREM_XML_READER_NEW(pipe);
    if (!c || !c->reader) {
        delete c;
        CP_CORE_MESSAGEC("Out of memory for a PREM-XML connection", -108, "", kLocation, 0, CP_MSG_LEVEL_ERROR);
        CLS_PIPE_CLOSE(pipe);
        return;
    }
    c->gateway = g;
    c->pipe = pipe;
    c->next = g->cxns;
    g->cxns = c;
}

void srvStatus(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
{
    auto *g = reinterpret_cast<KELD_PREM_XML_GATEWAY *>(user);
    switch (code) {
    case CLS_PIPE_S_OPENED:
    case CLS_PIPE_S_REOPENED: cxnNew(g, pipe); break;
    case CLS_PIPE_S_LOST:
    case CLS_PIPE_S_CLOSED:
        if (KELD_PREM_XML_CXN *c = cxnOfPipe(g, pipe)) cxnDispose(g, c);
        break;
    default: break;
    }
}

void idle(uint32_t)
{
    for (KELD_PREM_XML_GATEWAY *g = sGateways; g; g = g->next) {
        CLS_SERVER_IDLE(g->server);
        std::vector<CLS_PIPE *> pipes;   // a step may dispose of its connection
        for (KELD_PREM_XML_CXN *c = g->cxns; c; c = c->next) {
            if (!c->challenge.empty() && _CLS_PASSED(&c->challengeAt)) {   // a logon's answer whose wait is over
                queue(c, std::move(c->challenge));
                c->challenge.clear();
            }
            pipes.push_back(c->pipe);
        }
        for (CLS_PIPE *pipe : pipes) stepWriter(g, pipe);
    }
}
}  // namespace

/* ---- interfaces -------------------------------------------------------------------------- */

KELD_PREM_XML_GATEWAY *KELD_PREM_XML_SRV_START(const CLS_ADR *address, uint16_t port)
{
    auto *g = new (std::nothrow) KELD_PREM_XML_GATEWAY{};
    if (!g) return nullptr;
    g->port = port;
    g->block.remote = address ? 1 : 0;
    if (address) g->block.address = *address;
    CLS_SERVER_SETTINGS s{};
    s.transports = CLS_SERVER_T_TCPIP;
    s.tcpPipes = KELD_PREM_XML_PIPES;
    s.tcpPort = int16_t(port);
    g->server = CLS_SERVER_INIT_RAW(&s, srvData, srvStatus, reinterpret_cast<uintptr_t>(g));
    if (!g->server || !g->server->pipes || !g->server->ears) {
        char info[32];
        snprintf(info, sizeof info, "port %u", port);
        CP_CORE_MESSAGEC("Cannot start the PREM-XML service", -1, info, kLocation, 0, CP_MSG_LEVEL_ERROR);
        CLS_SERVER_KILL(g->server);
        delete g;
        return nullptr;
    }
    CLS_SERVER_GUARD_DOOR(g->server);
    if (!sGateways) g->idleHook = CP_CORE_HOOK_REGISTER_EXTENDED(idle, 0, CP_HOOK_FOREGROUND | CP_HOOK_BACKGROUND,
                                                                 kHookName, 1);
    g->next = sGateways;
    sGateways = g;
    CP_CORE_MESSAGEC("Starting PREM-XML Service", port, "", kLocation, 0, CP_MSG_LEVEL_2);
    return g;
}

void KELD_PREM_XML_SRV_INIT(const CLS_ADR *address, uint16_t port)
{
    if (sInit) return;
    if (!port) port = address ? KELD_PREM_XML_PORT_REMOTE : KELD_PREM_XML_PORT_LOCAL;
    sInit = KELD_PREM_XML_SRV_START(address, port);
}

void KELD_PREM_XML_SRV_KILL(KELD_PREM_XML_GATEWAY **variable)
{
    if (!variable || !*variable) return;
    KELD_PREM_XML_GATEWAY *g = *variable;
    *variable = nullptr;
    if (g == sInit) sInit = nullptr;
    uint32_t hook = 0;
    for (KELD_PREM_XML_GATEWAY **p = &sGateways; *p; p = &(*p)->next)
        if (*p == g) {
            *p = g->next;
            break;
        }
    // The idle hook serves every gateway; it goes with the last one.
    if (g->idleHook) {
        if (sGateways) sGateways->idleHook = g->idleHook;
        else hook = g->idleHook;
    }
    while (g->cxns) cxnDispose(g, g->cxns);
    CLS_SERVER_KILL(g->server);   // its closes find no connection
    if (hook) CP_CORE_HOOK_UNREGISTER(hook);
    delete g;
}
