// prem_world.h -- the object service's tests: messages in wire form, a
// recording owner hook, a stand-in engine of this process and the pump.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/acmauth.h"
#include "app/acmrec.h"
#include "comm/address.h"
#include "comm/linkctl.h"
#include "comm/pipe.h"
#include "comm/server.h"
#include "comm/tcp.h"
#include "core/async.h"
#include "core/core.h"
#include "core/strings.h"
#include "platform/ticks.h"
#include "support/support.h"
#include "xmli/objcl.h"

// One message in wire form: the header, then records (host order, swapped here).
struct PREM_WIRE {
    std::vector<uint8_t> b;
    explicit PREM_WIRE(uint32_t ref = 0, uint8_t event = 0)
    {
        KELD_PREM_HEADER h{ref, event, {}};
        KELD_PREM_HEADER_SWIXEL(&h);
        add(&h, sizeof h);
    }
    void add(const void *p, size_t n)
    {
        const auto *q = static_cast<const uint8_t *>(p);
        b.insert(b.end(), q, q + n);
    }
    template <class R> PREM_WIRE &rec(R r, void (*swixel)(R *))
    {
        swixel(&r);
        add(&r, sizeof r);
        return *this;
    }
    PREM_WIRE &object(const KELD_PREM_OBJECT &o) { return rec(o, KELD_PREM_OBJECT_SWIXEL); }
    PREM_WIRE &property(KELD_PREM_PROPERTY p, const std::string &value)
    {
        p.size = uint32_t(value.size());
        rec(p, KELD_PREM_PROPERTY_SWIXEL);
        add(value.data(), value.size());
        return *this;
    }
};

inline KELD_PREM_OBJECT PREM_OBJECT(uint32_t type, uint32_t id, const char *key, const char *name, uint32_t flags = 0)
{
    KELD_PREM_OBJECT o{};
    o.type = type;
    o.id = id;
    STR_C2P(key, o.key);
    STR_C2P(name, o.name);
    o.flags = flags;
    return o;
}

inline std::string PREM_TEXT(const uint8_t *p) { return std::string(reinterpret_cast<const char *>(p + 1), p[0]); }

// What an owner hook heard: code, records (host order), value bytes of a
// property, the header.
struct PREM_HEARD {
    uint32_t code;
    uint32_t count;
    bool items;
    std::vector<uint8_t> records;
    std::string value;
    bool valueBlock;
    KELD_PREM_HEADER header;
    uint8_t onlineThen;
};

inline size_t PREM_RECORD_SIZE(uint32_t code)
{
    switch (code) {
    case KELD_PREM_C_OPEN:
    case KELD_PREM_C_OPEN_REFUSED: return sizeof(KELD_PREM_OPEN_REC);
    case KELD_PREM_C_GETPROP:
    case KELD_PREM_C_SETPROP: return sizeof(KELD_PREM_PROPERTY);
    case KELD_PREM_C_LINK:
    case KELD_PREM_C_UNLINK: return sizeof(KELD_PREM_LINK);
    case KELD_PREM_C_STATUS: return sizeof(KELD_PREM_EVENT_STATUS);
    default: return sizeof(KELD_PREM_OBJECT);
    }
}

inline std::vector<PREM_HEARD> gPREM_HEARD;

inline void PREM_RECORD_HOOK(KELD_PREM_CLIENT *client, uint32_t code, const void *items, uint32_t count,
                             const KELD_PREM_HEADER *header, uint32_t)
{
    PREM_HEARD h{code, count, items != nullptr, {}, {}, false, *header, client ? client->online : uint8_t(0)};
    if (items) {
        const auto *p = static_cast<const uint8_t *>(items);
        h.records.assign(p, p + PREM_RECORD_SIZE(code) * count);
        if (code == KELD_PREM_C_GETPROP || code == KELD_PREM_C_SETPROP) {
            const auto *prop = static_cast<const KELD_PREM_PROPERTY *>(items);
            const uint8_t *v = KELD_PREM_PROPERTY_VALUE(prop);
            h.valueBlock = v != nullptr;
            if (v) h.value.assign(reinterpret_cast<const char *>(v), prop->size);
        }
    }
    gPREM_HEARD.push_back(std::move(h));
}

// Every message the stand-in engine of this process was sent.
struct PREM_SENT {
    KELD_PREM_CLIENT *client;
    uint32_t code;
    std::vector<uint8_t> bytes;
};
inline std::vector<PREM_SENT> gPREM_SENT;
// How the stand-in answers (null: it only records).
inline std::function<void(KELD_PREM_CLIENT *, uint32_t, const std::vector<uint8_t> &)> gPREM_ANSWER;

inline void PREM_TEST_ENGINE(KELD_PREM_CLIENT *client, uint32_t code, const void *message, uint32_t size)
{
    const auto *p = static_cast<const uint8_t *>(message);
    gPREM_SENT.push_back({client, code, std::vector<uint8_t>(p, p + size)});
    if (gPREM_ANSWER) gPREM_ANSWER(client, code, gPREM_SENT.back().bytes);
}

inline void PREM_REPLY(KELD_PREM_CLIENT *client, uint32_t code, const PREM_WIRE &w)
{
    KELD_PREM_DATA(client, code, w.b.data(), uint32_t(w.b.size()));
}

// The object record of a request sent to the stand-in (host order).
inline KELD_PREM_OBJECT PREM_SENT_OBJECT(const std::vector<uint8_t> &bytes)
{
    KELD_PREM_OBJECT o{};
    if (bytes.size() >= KELD_PREM_HEADER_SIZE + sizeof o) std::memcpy(&o, bytes.data() + KELD_PREM_HEADER_SIZE, sizeof o);
    KELD_PREM_OBJECT_SWIXEL(&o);
    return o;
}

inline CLS_ADR PREM_LOOPBACK(uint16_t port)
{
    CLS_ADR a;
    CLS_ADR_INIT(&a);
    a.kind = CLS_ADR_KIND_TCPIP;
    STR_C2P("127.0.0.1", a.host);
    a.port = int16_t(port);
    return a;
}

// The network, the servers, the core's foreground hooks and the asynchronous records,
// until done() answers true (true) or the seconds pass (false).
inline void PREM_PUMP_ONCE(void)
{
    _OT_IDLE(0);
    CLS_SERVERS_IDLE_ALL();   // stand-in servers; a gateway's own hook idles it too
    CP_CORE_HOOK_CALL(CP_HOOK_FOREGROUND);
    _CP_ASYNC_TASKS();
}
inline bool PREM_PUMP(const std::function<bool()> &done, double seconds)
{
    const double end = PLAT_SECONDS() + seconds;
    while (!done()) {
        if (PLAT_SECONDS() > end) return false;
        PREM_PUMP_ONCE();
        _CLS_WAIT(1);
    }
    return true;
}

// A stand-in object-service server of ours: a packet server on a loopback
// port that hears the identification and answers the open.
struct PREM_STAND_IN {
    CLS_SERVER *server = nullptr;
    std::string ident;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> heard;
    uint32_t accepted = KELDACM_ACCEPTED;   // the registration answer's word
    uint32_t guestId = 7;                   // the guest logon's answer (0 refused)
    static void data(uintptr_t user, uint32_t type, void *d, uint32_t size, CLS_PIPE *pipe)
    {
        auto *s = reinterpret_cast<PREM_STAND_IN *>(user);
        const auto *p = static_cast<const uint8_t *>(d);
        s->heard.push_back({type, std::vector<uint8_t>(p, p + (d ? size : 0))});
        if (type == KELDACM_MSG_APPL_REGISTER) {
            KELDACM_SETTINGS settings{};
            settings.applId = 1;
            settings.accepted = s->accepted;
            KELDACM_SETTINGS_SWIXEL(&settings);
            CLS_SERVER_SEND(s->server, pipe, &settings, KELDACM_MSG_APPL_ANSWER, sizeof settings);
        } else if (type == KELDACM_MSG_CLIENT_REGISTER) {
            const uint32_t id = CORE_BE(s->guestId);
            CLS_SERVER_SEND(s->server, pipe, &id, KELDACM_MSG_CLIENT_ANSWER, sizeof id);
        } else if (type == KELD_PREM_C_OPEN) {   // answered whatever the registration did
            PREM_WIRE w;
            w.b.assign(p, p + KELD_PREM_HEADER_SIZE);   // the request's header
            KELD_PREM_OPEN_REC o{};
            o.status = KELD_PREM_OPEN_ACCEPTED;
            std::memcpy(o.name, p + KELD_PREM_HEADER_SIZE + 2, sizeof o.name);
            w.rec(o, KELD_PREM_OPEN_SWIXEL);
            CLS_SERVER_SEND(s->server, pipe, w.b.data(), KELD_PREM_C_OPEN, uint32_t(w.b.size()));
        }
        MEM_DISPOSE_PTR(&d);
    }
    static void status(CLS_PIPE *pipe, uint16_t code, uintptr_t user)
    {
        auto *s = reinterpret_cast<PREM_STAND_IN *>(user);
        if (code == CLS_PIPE_S_PEER_IDENT && pipe->identPayload) {
            CLS_PAD_IDENT id;
            std::memcpy(&id, pipe->identPayload, sizeof id);
            s->ident = PREM_TEXT(id.user);
        }
    }
    explicit PREM_STAND_IN(uint16_t port)
    {
        CLS_SERVER_SETTINGS set{};
        set.transports = CLS_SERVER_T_TCPIP;
        set.tcpPipes = 2;
        set.tcpPort = int16_t(port);
        server = CLS_SERVER_INIT(&set, data, nullptr, status, nullptr, reinterpret_cast<uintptr_t>(this));
    }
    ~PREM_STAND_IN() { CLS_SERVER_KILL(server); }
};

// A test's start and end for the object service: a fresh core and
// network layer, the stand-in engine installed, nothing heard.
struct PremTest : ::testing::Test {
    void SetUp() override
    {
        TEST_RESET_CORE();
        ASSERT_TRUE(CLS_INIT());
        gPREM_HEARD.clear();
        gPREM_SENT.clear();
        gPREM_ANSWER = nullptr;
        gKELD_PREM_ENGINE_DATA = PREM_TEST_ENGINE;
    }
    void TearDown() override
    {
        gKELD_PREM_ENGINE_DATA = nullptr;
        gPREM_ANSWER = nullptr;
    }
};

// The gateway's logon as a peer does it, with the stations' own key
// derivation: the logon document (a fixed nonce), then the proof document
// for the challenge the answer carries (empty when it carries none).
inline std::string PREM_XML_FIELD(const std::string &text, const std::string &name)
{
    const size_t at = text.find("<" + name + ">");
    if (at == std::string::npos) return "";
    const size_t from = at + name.size() + 2, to = text.find("</" + name + ">", from);
    return to == std::string::npos ? "" : text.substr(from, to - from);
}
inline std::vector<uint8_t> PREM_XML_UNHEX(const std::string &h)
{
    std::vector<uint8_t> b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}
inline const std::string &PREM_XML_NONCE(void)
{
    static const std::string n(KELDACM_NONCE_SIZE * 2, 'a');
    return n;
}
inline std::string PREM_XML_LOGON_DOC(const std::string &name, uint32_t ref = 0)
{
    return "<prem><command type=\"logon\" cmdref=\"" + std::to_string(ref) + "\"><user><name>" + name +
           "</name><nonce>" + PREM_XML_NONCE() + "</nonce></user></command></prem>";
}
inline std::string PREM_XML_PROOF_DOC(const std::string &answer, const std::string &name, const std::string &password,
                                      uint32_t ref = 0)
{
    const std::vector<uint8_t> salt = PREM_XML_UNHEX(PREM_XML_FIELD(answer, "salt")),
                               server = PREM_XML_UNHEX(PREM_XML_FIELD(answer, "nonce")),
                               client = PREM_XML_UNHEX(PREM_XML_NONCE());
    const std::string ops = PREM_XML_FIELD(answer, "ops"), mem = PREM_XML_FIELD(answer, "memory");
    if (salt.size() != KELDACM_SALT_SIZE || server.size() != KELDACM_NONCE_SIZE || ops.empty() || mem.empty()) return "";
    uint8_t pname[256], ppass[256];
    STR_C2P(name.c_str(), pname);
    STR_C2P(password.c_str(), ppass);
    uint8_t clientKey[KELDACM_KEY_SIZE], stored[KELDACM_KEY_SIZE], digest[KELDACM_KEY_SIZE], proof[KELDACM_KEY_SIZE];
    if (!KELDACM_AUTH_DERIVE(ppass, salt.data(), uint32_t(std::stoul(ops)), uint32_t(std::stoul(mem)), clientKey, stored,
                             nullptr)) {   // a wrong proof all the same
        memset(clientKey, 0, sizeof clientKey);
        memset(stored, 0, sizeof stored);
    }
    KELDACM_AUTH_DIGEST(pname, client.data(), server.data(), salt.data(), digest);
    KELDACM_AUTH_CLIENT_PROOF(clientKey, stored, digest, proof);
    std::string hex;
    for (uint8_t b : proof) {
        char two[3];
        snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return "<prem><command type=\"proof\" cmdref=\"" + std::to_string(ref) + "\"><user><proof>" + hex +
           "</proof></user></command></prem>";
}
