/*
 * xmlitr.h -- KELD_XMLI_PREFS and KELD_XMLI_INTERFACE: the XML interface's
 * settings, its preference panel, and the three transports that carry
 * request documents in and replies out (local events, raw TCP, HTTP).
 *
 * Settings record "KELD XMLI Settings", 24 bytes, big-endian:
 *   OFFSET SIZE DESCRIPTION                           DEFAULT
 *   0      1    local events on (0/1)                 1
 *   1      1    raw TCP on (0/1)                      0
 *   2      1    HTTP on (0/1)                         0
 *   3      13   zero
 *   16     2    raw TCP port                          8052
 *   18     2    raw TCP maximum connections           25
 *   20     2    HTTP port                             8053
 *   22     2    HTTP maximum connections              25
 *
 * Listeners: both TCP listeners bind to loopback. The text file
 * "KELD XMLI Peers" beside the settings (one IPv4 address a line, '#'
 * starts a comment) opens them to every interface and names the peers
 * admitted beside this machine's loopback; any other peer's connection is
 * closed at once. Requests act with the rights of the user logged on,
 * which the server checks.
 *
 * Transport requests: one per local event, raw TCP connection or HTTP
 * connection, in a list, tying the XML request in progress to where its
 * reply goes. A raw TCP request cycles reading -> processing -> reading
 * and ends closed when a read or write fails. A raw TCP request or an
 * HTTP body may grow to KELD_XMLI_REQUEST_MAX bytes; beyond that the
 * connection is closed and logged.
 *
 * Local events: class 'KELD', id 'XMLI', direct parameter 'TEXT' or 'utxt'
 * (UTF-16 in host order unless it starts with a byte-order mark), reply
 * suspended until the request is done. Over the local channel
 * (comm/localchan.h) the packet is the parameter's type (4 bytes) then its
 * data; the reply returns to the sender as class 'aevt', id 'ansr' with
 * the reply text.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/memory.h"
#include "xmli/xmlireq.h"

struct CLS_PIPE;
struct CLS_SERVER;
struct IHOST;
struct CP_AEVENT;

/* ---- settings ------------------------------------------------------------------------- */

struct KELD_XMLI_PREFS {
    uint8_t appleEvents;
    uint8_t rawTcp;
    uint8_t http;
    uint8_t zero[13];
    uint16_t tcpPort;
    uint16_t tcpMax;
    uint16_t httpPort;
    uint16_t httpMax;
};
static_assert(sizeof(KELD_XMLI_PREFS) == 24);

extern KELD_XMLI_PREFS gKELD_XMLI_PREFS;
extern const uint8_t gcKELD_XMLI_PREFS_KEY[];    // "KELD XMLI Settings"
extern const uint8_t gcKELD_XMLI_PEERS_KEY[];    // "KELD XMLI Peers"
struct CP_SETREC_DESC;
// The record's field table, registered by KELD_XMLI_REGISTER.
extern const CP_SETREC_DESC gcKELD_XMLI_SETREC;

constexpr int16_t KELD_XMLI_PREFS_DITL = 3540, KELD_XMLI_PREFS_ICON = 2032;
constexpr uint32_t KELD_XMLI_PREFS_PANEL = 0x786D6C69;   // 'xmli'
// Elements of the panel.
enum : uint16_t {
    KELD_XMLI_EL_GROUP = 1, KELD_XMLI_EL_AE = 2, KELD_XMLI_EL_TCP = 3, KELD_XMLI_EL_HTTP = 4,
    KELD_XMLI_EL_TCP_PORT = 5, KELD_XMLI_EL_TCP_MAX = 6, KELD_XMLI_EL_HTTP_PORT = 7, KELD_XMLI_EL_HTTP_MAX = 8,
};

// Defaults, then the file over them (a short or missing file leaves the
// defaults in what it does not hold), then the peers file. The transports
// are not touched.
void KELD_XMLI_PREFS_LOAD(void);
// Writes the record, then brings the transports in line.
void KELD_XMLI_PREFS_SAVE(void);
KELD_XMLI_PREFS *_KELD_XMLI_PREFS_GET(void);
// The peers of the peers file (IPv4, as pipes report them); empty: the
// listeners stay on loopback.
const std::vector<uint32_t> &_KELD_XMLI_PEERS(void);
// Around making a listener: beyond loopback only while the peers file
// names peers; END restores what BEGIN answered.
uint8_t _KELD_XMLI_LISTEN_BEGIN(void);
void _KELD_XMLI_LISTEN_END(uint8_t before);
// 1 when a connection from the address may stay.
int32_t _KELD_XMLI_PEER_ADMITTED(uint32_t ip);

/* ---- the interface ---------------------------------------------------------------------- */

enum : uint32_t { KELD_XMLI_T_AE = 0, KELD_XMLI_T_TCP = 1, KELD_XMLI_T_HTTP = 2 };
enum : uint32_t { KELD_XMLI_S_READING = 1, KELD_XMLI_S_PROCESSING = 2, KELD_XMLI_S_CLOSED = 3 };

constexpr uint32_t KELD_XMLI_REQUEST_MAX = 8u << 20;        // bytes of one request text
constexpr uint32_t KELD_XMLI_READ_BUFFER = 65536;           // one raw TCP read (the most a pipe announces)
constexpr uint32_t KELD_XMLI_HTTP_TIMEOUT = 20;             // seconds

constexpr uint32_t KELD_XMLI_AE_CLASS = 0x4B454C44;   // 'KELD'
constexpr uint32_t KELD_XMLI_AE_ID = 0x584D4C49;      // 'XMLI'
constexpr uint32_t KELD_XMLI_AE_DIRECT = 0x2D2D2D2D;  // '----'
constexpr uint32_t KELD_XMLI_AE_TEXT = 0x54455854;    // 'TEXT'
constexpr uint32_t KELD_XMLI_AE_UTXT = 0x75747874;    // 'utxt'
constexpr uint32_t KELD_XMLI_AE_NULL = 0x6E756C6C;    // 'null'
constexpr uint32_t KELD_XMLI_AE_REPLY_CLASS = 0x61657674;   // 'aevt'
constexpr uint32_t KELD_XMLI_AE_REPLY_ID = 0x616E7372;      // 'ansr'

// Codes of the transports' messages.
enum : int32_t {
    KELD_XMLI_T_E_KIND = -99, KELD_XMLI_T_E_PROCESS = -98,
    KELD_XMLI_T_E_AE_INSTALL = -100, KELD_XMLI_T_E_AE_REPLY = -101, KELD_XMLI_T_E_AE_MEMORY = -102,
    KELD_XMLI_T_E_AE_CONVERT_MEMORY = -103, KELD_XMLI_T_E_AE_CONVERT = -104,
    KELD_XMLI_T_E_TCP_INIT = -200, KELD_XMLI_T_E_TCP_HOOK = -201, KELD_XMLI_T_E_TCP_FIND = -202,
    KELD_XMLI_T_E_TCP_APPEND = -203, KELD_XMLI_T_E_TCP_READ = -204, KELD_XMLI_T_E_TCP_WRITE = -205,
    KELD_XMLI_T_E_HTTP_INIT = -300, KELD_XMLI_T_E_HTTP_FIND = -302, KELD_XMLI_T_E_HTTP_REPLY = -303,
    KELD_XMLI_T_E_TOO_LARGE = -304,
};
// Results of the local-event handler.
enum : int16_t { KELD_XMLI_AE_NOT_HANDLED = -1708, KELD_XMLI_AE_BAD_TEXT = -152 };

struct KELD_XMLI_INTERFACE_REQUEST {
    LLD link;
    uint32_t kind;
    uint32_t state;             // raw TCP only
    uint32_t requestId;         // the XML request in progress; 0 none
    CP_AEVENT *event;           // local events: copies of the event and its reply
    CP_AEVENT *reply;
    uint32_t returnToken;       // local events from the channel: where the reply goes (0: in-process)
    CLS_PIPE *pipe;             // raw TCP, HTTP
    uint32_t unread;            // raw TCP: bytes announced and not read
    std::string text;           // raw TCP: the request so far; HTTP: the body so far
    size_t scanAt;              // raw TCP: the root scan of text (xmlroot.h)
    int32_t depth;
    uint8_t tooLarge;           // HTTP: the body is being dropped
};

struct KELD_XMLI_INTERFACE {
    uint32_t aeHandler;
    CLS_SERVER *rawServer;
    uint32_t rawHook;
    uint16_t rawPort, rawMax;
    IHOST *http;
    uint16_t httpPort, httpMax;
    KELD_XMLI_INTERFACE_REQUEST *requests;
    std::vector<uint8_t> readBuffer;
};
extern KELD_XMLI_INTERFACE *gKELD_XMLI_INTERFACE;

int32_t _KELD_XMLI_INTERFACE_INIT(void);
void _KELD_XMLI_INTERFACE_SETUP(void);
void _KELD_XMLI_INTERFACE_KILL(void);
void _KELD_XMLI_INTERFACE_AE_START(void);
void _KELD_XMLI_INTERFACE_AE_STOP(void);
void _KELD_XMLI_INTERFACE_RAW_TCP_IP_START(void);
void _KELD_XMLI_INTERFACE_RAW_TCP_IP_STOP(void);
void _KELD_XMLI_INTERFACE_HTTP_START(void);
void _KELD_XMLI_INTERFACE_HTTP_STOP(void);

// Kind 0: a and b the event and its reply (copied); 1 and 2: a the pipe.
// Null on failure, logged.
KELD_XMLI_INTERFACE_REQUEST *_KELD_XMLI_INTERFACE_REQUEST_ADD(uint32_t kind, const void *a, const void *b);
// The raw TCP or HTTP request of the pipe (local events never match).
KELD_XMLI_INTERFACE_REQUEST *_KELD_XMLI_INTERFACE_REQUEST_FIND(const CLS_PIPE *pipe);
KELD_XMLI_INTERFACE_REQUEST *_KELD_XMLI_INTERFACE_REQUEST_NEXT_BY_TYPE(KELD_XMLI_INTERFACE_REQUEST *r, uint32_t kind);
// Abandons the request in progress without a reply and starts a new one;
// 0 (logged, -98) when it could not start.
int32_t _KELD_XMLI_INTERFACE_REQUEST_PROCESS(KELD_XMLI_INTERFACE_REQUEST *r, KELD_XMLI_COMPLETION completion,
                                             const void *text, uint32_t length);
void _KELD_XMLI_INTERFACE_REQUEST_DISPOSE(KELD_XMLI_INTERFACE_REQUEST *r);

// A message of the interface ("KELD XMLI"): failures at error level,
// notices (code 0) at message level.
void _KELD_XMLI_INTERFACE_LOG(const char *text, int32_t code, const std::string &info = "");

// "Port: 8052 -  Max connections: 25", the info of a transport started.
std::string _KELD_XMLI_PORT_INFO(uint16_t port, uint16_t max);

// Local events.
int16_t _KELD_XMLI_INTERFACE_AE_HANDLER(const CP_AEVENT *event, CP_AEVENT *reply, uint32_t refcon);
// UTF-16 (bytes as received) checked by the XML codec and given a
// byte-order mark, so the request's reader decodes it like any document;
// false when the units are not well-formed UTF-16.
bool _KELD_XMLI_UTF16_TO_TEXT(const uint8_t *data, uint32_t size, std::string *out);

// Raw TCP: the completion test on the text so far.
bool _KELD_XMLI_RAW_COMPLETE(const std::string &text);
void _KELD_XMLI_INTERFACE_RAW_TCP_IP_IDLE(uint32_t refcon);

// HTTP: the status line of an error code ("400 KELD XML Interface error
// code: -12\r\n").
std::string _KELD_XMLI_INTERFACE_HTTP_XMLI_ERROR_TO_HTTP_STATUS_CODE(int32_t code);
