/*
 * ftmproto.h -- the file transfer manager's messages between stations:
 * their codes, their fixed layouts, their byte-order conversion and the
 * check every received message passes before it is used.
 *
 * A message is written in the sender's byte order. Its order marker (a
 * u16 at offset 8 in a file block, at 0 in all others) holds 1; a receiver
 * that reads 256 converts exactly the numbers its layout lists (texts,
 * byte fields, object URLs and file data never) and then sees host order.
 * The file-done message carries no data and needs nothing.
 *
 * Texts are length-prefixed in fixed slots; object URLs are NUL-terminated
 * in 500-byte slots. An agent address is 520 bytes: a 64-byte
 * length-prefixed station name, then a CLS_ADR (456 bytes, address.h).
 *
 * Codes ('fcl' + one byte):
 *   's' request agent info   72     't' reply agent info     568
 *   'u' request object path  1012   'v' reply object path    24
 *   'w' request transfer     1548   'x' reply transfer       80
 *   'y' open file, direct    588    'z' open file            588
 *   '{' reply open, direct   1104   0x7C reply open file     1104
 *   '}' file block, direct   122920 '~' file block           122920
 *   0x7F reply block, direct 12     0x80 reply file block    12
 *   0x81 file done           0      0x82 transfer done       76
 *   0x83 client info         332    0x84 reply client info   4
 *   0x85 request client transfer 1548
 * The direct forms never travel: sender and receiver on one station call
 * each other's handler with them.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "comm/address.h"

constexpr uint32_t FTM_CODE(uint8_t last) { return 0x66636C00u | last; }   // 'fcl' + last

enum : uint32_t {
    FTM_REQUEST_AGENT_INFO = FTM_CODE('s'),
    FTM_REPLY_AGENT_INFO = FTM_CODE('t'),
    FTM_REQUEST_OBJECT_PATH = FTM_CODE('u'),
    FTM_REPLY_OBJECT_PATH = FTM_CODE('v'),
    FTM_REQUEST_TRANSFER = FTM_CODE('w'),
    FTM_REPLY_TRANSFER = FTM_CODE('x'),
    FTM_REQUEST_OPEN_FILE_LOCAL = FTM_CODE('y'),
    FTM_REQUEST_OPEN_FILE = FTM_CODE('z'),
    FTM_REPLY_OPEN_FILE_LOCAL = FTM_CODE('{'),
    FTM_REPLY_OPEN_FILE = FTM_CODE(0x7C),
    FTM_REQUEST_FILE_BLOCK_LOCAL = FTM_CODE('}'),
    FTM_REQUEST_FILE_BLOCK = FTM_CODE('~'),
    FTM_REPLY_FILE_BLOCK_LOCAL = FTM_CODE(0x7F),
    FTM_REPLY_FILE_BLOCK = FTM_CODE(0x80),
    FTM_FILE_DONE = FTM_CODE(0x81),
    FTM_TRANSFER_DONE = FTM_CODE(0x82),
    FTM_CLIENT_INFO = FTM_CODE(0x83),
    FTM_REPLY_CLIENT_INFO = FTM_CODE(0x84),
    FTM_REQUEST_CLIENT_TRANSFER = FTM_CODE(0x85),
};

constexpr uint16_t FTM_ORDER_MARKER = 1;
constexpr uint16_t FTM_ORDER_MARKER_SWAPPED = 0x0100;
constexpr uint16_t FTM_PROTOCOL_VERSION = 2;
constexpr uint32_t FTM_URL_SIZE = 500;
constexpr uint32_t FTM_NAME_SIZE = 64;
constexpr uint32_t FTM_AGENT_ADR_SIZE = 520;
constexpr uint32_t FTM_BLOCK_DATA_MAX = 122880;
constexpr uint32_t FTM_BLOCK_SIZE = 122920;
constexpr uint32_t FTM_TAIL_MAX = 1024;

// Transfer flags.
enum : uint32_t {
    FTM_FLAG_DELETE = 0x1,           // delete the source instead of copying it
    FTM_FLAG_NO_SUB_TRANSFER = 0x2,
};
// Path types of a URL at a station; lower non-zero values are better.
enum : uint32_t {
    FTM_PATH_ILLEGAL = 0,
    FTM_PATH_LOCAL = 1,
    FTM_PATH_SHARED = 2,
    FTM_PATH_REMOTE = 3,
};
// File block states.
enum : uint32_t {
    FTM_BLOCK_READING = 21,
    FTM_BLOCK_READ = 22,
    FTM_BLOCK_SENT = 23,
    FTM_BLOCK_WRITING = 24,
};

// The records, packed: their offsets are the wire's. Numbers in host order
// once FTM_MSG_ACCEPT passed them.
#pragma pack(push, 1)
struct FTM_AGENT_ADR {
    uint8_t name[FTM_NAME_SIZE];     // length-prefixed station name
    uint8_t adr[CLS_ADR_SIZE];       // a CLS_ADR's bytes, host-order numbers
};

struct FTM_MSG_REQUEST_AGENT_INFO {
    uint16_t marker;
    uint16_t version;
    uint8_t machine[FTM_NAME_SIZE];
    uint32_t ip;
};
struct FTM_MSG_REPLY_AGENT_INFO {
    uint16_t marker;
    uint16_t version;
    uint8_t machine[FTM_NAME_SIZE];
    char dropFolder[FTM_URL_SIZE];
};
struct FTM_MSG_REQUEST_OBJECT_PATH {
    uint16_t marker;
    uint16_t zero;
    uint32_t recordId;
    uint32_t flags;
    char source[FTM_URL_SIZE];
    char dest[FTM_URL_SIZE];
};
struct FTM_MSG_REPLY_OBJECT_PATH {
    uint16_t marker;
    uint16_t zero;
    uint32_t recordId;
    uint32_t sourceType;
    uint32_t destType;
    uint32_t sourceSecond;
    uint32_t destSecond;
};
struct FTM_MSG_REQUEST_TRANSFER {   // also the client form, whose agent is unused
    uint16_t marker;
    uint16_t zero;
    uint32_t recordId;
    uint32_t reference;
    uint32_t ip;
    uint32_t instance;
    uint32_t flags;
    uint32_t priority;
    char source[FTM_URL_SIZE];
    char dest[FTM_URL_SIZE];
    FTM_AGENT_ADR destAgent;
};
struct FTM_MSG_REPLY_TRANSFER {
    uint16_t marker;
    uint16_t zero;
    uint32_t recordId;
    uint32_t reference;
    uint8_t accepted;
    uint8_t text[67];
};
struct FTM_MSG_REQUEST_OPEN_FILE {
    uint16_t marker;
    uint16_t version;
    uint32_t transferId;
    uint32_t flags;
    uint64_t size;
    char dest[FTM_URL_SIZE];
    uint8_t machine[FTM_NAME_SIZE];
    uint32_t ip;
};
struct FTM_MSG_REPLY_OPEN_FILE {
    uint16_t marker;
    uint8_t ready;
    uint8_t text[65];
    uint64_t existing;
    uint16_t tailLength;
    uint8_t tail[FTM_TAIL_MAX];
    uint16_t reserved;
};
struct FTM_MSG_FILE_BLOCK {
    uint8_t links[8];
    uint16_t marker;
    uint16_t reserved;
    uint32_t blockId;
    uint32_t state;
    uint8_t last;
    uint8_t first;
    uint16_t reserved2;
    uint64_t offset;
    uint32_t length;
    uint32_t zero;
    uint8_t data[FTM_BLOCK_DATA_MAX];
};
struct FTM_MSG_REPLY_FILE_BLOCK {
    uint16_t marker;
    uint16_t zero;
    uint32_t blockId;
    uint8_t written;
    uint8_t zero2[3];
};
struct FTM_MSG_TRANSFER_DONE {
    uint16_t marker;
    uint8_t success;
    uint8_t zero;
    uint32_t recordId;
    uint32_t reference;
    uint8_t text[FTM_NAME_SIZE];
};
struct FTM_MSG_CLIENT_INFO {
    uint16_t marker;
    uint16_t version;
    uint8_t machine[FTM_NAME_SIZE];
    uint8_t info[256];
    uint32_t ip;
    uint32_t instance;
};
struct FTM_MSG_REPLY_CLIENT_INFO {
    uint16_t marker;
    uint16_t version;
};
#pragma pack(pop)

static_assert(sizeof(FTM_AGENT_ADR) == FTM_AGENT_ADR_SIZE);
static_assert(sizeof(FTM_MSG_REQUEST_AGENT_INFO) == 72 && offsetof(FTM_MSG_REQUEST_AGENT_INFO, ip) == 68);
static_assert(sizeof(FTM_MSG_REPLY_AGENT_INFO) == 568 && offsetof(FTM_MSG_REPLY_AGENT_INFO, dropFolder) == 68);
static_assert(sizeof(FTM_MSG_REQUEST_OBJECT_PATH) == 1012 && offsetof(FTM_MSG_REQUEST_OBJECT_PATH, dest) == 512);
static_assert(sizeof(FTM_MSG_REPLY_OBJECT_PATH) == 24 && offsetof(FTM_MSG_REPLY_OBJECT_PATH, destSecond) == 20);
static_assert(sizeof(FTM_MSG_REQUEST_TRANSFER) == 1548 && offsetof(FTM_MSG_REQUEST_TRANSFER, source) == 28 &&
              offsetof(FTM_MSG_REQUEST_TRANSFER, destAgent) == 1028);
static_assert(sizeof(FTM_MSG_REPLY_TRANSFER) == 80 && offsetof(FTM_MSG_REPLY_TRANSFER, text) == 13);
static_assert(sizeof(FTM_MSG_REQUEST_OPEN_FILE) == 588 && offsetof(FTM_MSG_REQUEST_OPEN_FILE, size) == 12 &&
              offsetof(FTM_MSG_REQUEST_OPEN_FILE, machine) == 520 && offsetof(FTM_MSG_REQUEST_OPEN_FILE, ip) == 584);
static_assert(sizeof(FTM_MSG_REPLY_OPEN_FILE) == 1104 && offsetof(FTM_MSG_REPLY_OPEN_FILE, existing) == 68 &&
              offsetof(FTM_MSG_REPLY_OPEN_FILE, tail) == 78);
static_assert(sizeof(FTM_MSG_FILE_BLOCK) == FTM_BLOCK_SIZE && offsetof(FTM_MSG_FILE_BLOCK, offset) == 24 &&
              offsetof(FTM_MSG_FILE_BLOCK, data) == 40);
static_assert(sizeof(FTM_MSG_REPLY_FILE_BLOCK) == 12 && sizeof(FTM_MSG_TRANSFER_DONE) == 76);
static_assert(sizeof(FTM_MSG_CLIENT_INFO) == 332 && offsetof(FTM_MSG_CLIENT_INFO, instance) == 328);
static_assert(sizeof(FTM_MSG_REPLY_CLIENT_INFO) == 4);

// One message's layout: its size, where its marker is, what it converts
// and which text slots it holds.
struct FTM_MSG_FIELD {
    uint16_t offset;
    uint8_t width;                   // 2, 4 or 8
};
enum : uint8_t { FTM_SLOT_PSTR = 1, FTM_SLOT_CSTR = 2 };
struct FTM_MSG_SLOT {
    uint16_t offset;
    uint16_t size;
    uint8_t kind;                    // FTM_SLOT_*
};
struct FTM_MSG_LAYOUT {
    uint32_t code;
    const char *name;
    uint32_t size;
    int16_t markerAt;                // -1: no data, no marker
    uint8_t versioned;               // the protocol version follows the marker
    const FTM_MSG_FIELD *fields;
    uint16_t fieldCount;
    const FTM_MSG_SLOT *slots;
    uint16_t slotCount;
};

// The layout of a code, or null for a code that is not the manager's.
const FTM_MSG_LAYOUT *FTM_MSG_LAYOUT_OF(uint32_t code);
// Converts a message's listed numbers to the other byte order, in place;
// its own inverse. Nothing for a size that is not the layout's.
void FTM_MSG_SWIXEL(uint32_t code, void *data, uint32_t size);
// A received message made fit for use: the size is its layout's, the
// marker 1 or 256 (then the numbers are converted), every text and URL
// ends inside its slot, a block's data length and a reply's tail length
// are in range. 1 when it passed; 0, with the reason filed, when not (the
// caller frees the data and answers nothing).
int32_t FTM_MSG_ACCEPT(uint32_t code, void *data, uint32_t size);
// A zeroed message of a code's layout with its marker 1 (and the protocol
// version where the layout carries one); the caller fills the rest.
void FTM_MSG_INIT(uint32_t code, void *data);

// A length-prefixed text into a slot, cut to fit it.
void FTM_PSTR_SET(uint8_t *slot, uint32_t slotSize, const uint8_t *text);
