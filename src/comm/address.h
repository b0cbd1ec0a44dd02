/*
 * address.h -- CLS_ADR: the far end of a connection (TCP/IP host and port,
 * AppleTalk name, serial port and profile, or none), its stored form, its
 * text, the dotted-quad helpers, this machine's identity and the address
 * book.
 *
 * CLS_ADR is stored in preference files and sent inside messages, so its
 * layout is a format. Stored form, 456 bytes, all numbers big-endian,
 * texts length-prefixed Windows Latin 1 with zero bytes past their length:
 *
 *   OFFSET SIZE DESCRIPTION
 *   0      1    resolved: 1 when ip[] holds the host's addresses
 *   1      33   AppleTalk object name (32), default "="
 *   34     33   AppleTalk type name (32)
 *   67     33   AppleTalk zone (32), default "*"
 *   100    2    u16 name look-up interval, default 15
 *   102    2    u16 name look-up retry count, default 1
 *   104    4    reserved, zero
 *   108    64   host name or dotted text as typed (63)
 *   172    2    i16 TCP port
 *   174    66   canonical host name from name resolution (65)
 *   240    16   4 x u32 resolved IPv4 addresses; ip[0] is the one connected to
 *   256    132  4 x 33: the dotted texts of ip[] (32 each)
 *   388    33   serial port name (32)
 *   421    33   serial connection name (32); a modem dials it
 *   454    2    u16 kind: CLS_ADR_KIND_*
 *
 * The native record has exactly these offsets (static_assert below); only
 * its numbers are in host order. CLS_ADR_TO_STORED / CLS_ADR_FROM_STORED
 * cross between the two; CLS_ADR_SWIXEL swaps a record in place.
 *
 * Address book "Address Book" in the preferences folder, big-endian:
 *   0 'ADDR', 4 u32 record size 456, 8 u32 count n, 12 n stored records.
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/setrec.h"

struct CP_FSSPEC;

enum : uint16_t {
    CLS_ADR_KIND_APPLETALK = 1,
    CLS_ADR_KIND_TCPIP     = 2,
    CLS_ADR_KIND_SERIAL    = 3,
    CLS_ADR_KIND_NONE      = 4,   // the dummy transport
};

constexpr uint32_t CLS_ADR_SIZE = 456;
constexpr uint16_t CLS_ADR_LOOKUP_INTERVAL = 15;
constexpr uint16_t CLS_ADR_LOOKUP_RETRIES  = 1;
constexpr uint32_t CLS_LOCAL_IP_MAX = 20;          // local IPv4 addresses kept
constexpr uint32_t CLS_MACHINE_NAME_MAX = 62;      // characters of machine and user names

struct CLS_ADR {
    uint8_t resolved;
    uint8_t atName[33];
    uint8_t atType[33];
    uint8_t atZone[33];
    uint16_t lookupInterval;
    uint16_t lookupRetries;
    uint8_t reserved[4];
    uint8_t host[64];
    int16_t port;
    uint8_t canonical[66];
    uint32_t ip[4];
    uint8_t ipText[4][33];
    uint8_t serialPort[33];
    uint8_t serialConnection[33];
    uint16_t kind;
};
static_assert(sizeof(CLS_ADR) == CLS_ADR_SIZE);
static_assert(offsetof(CLS_ADR, lookupInterval) == 100 && offsetof(CLS_ADR, host) == 108 &&
              offsetof(CLS_ADR, port) == 172 && offsetof(CLS_ADR, canonical) == 174 &&
              offsetof(CLS_ADR, ip) == 240 && offsetof(CLS_ADR, ipText) == 256 &&
              offsetof(CLS_ADR, serialPort) == 388 && offsetof(CLS_ADR, serialConnection) == 421 &&
              offsetof(CLS_ADR, kind) == 454);

// Zero-fills, then object name "=", zone "*", interval 15, retries 1, kind 4.
void CLS_ADR_INIT(CLS_ADR *adr);
// Host order <-> big-endian numbers, in place (its own inverse).
void CLS_ADR_SWIXEL(CLS_ADR *adr);
// The 456 stored bytes of a record (texts cut to their fields, zero past
// their length), and back. From bytes: a text whose length byte exceeds
// its field is cut to the field.
void CLS_ADR_TO_STORED(const CLS_ADR *adr, uint8_t out[CLS_ADR_SIZE]);
void CLS_ADR_FROM_STORED(const uint8_t in[CLS_ADR_SIZE], CLS_ADR *adr);

// The kinds by name, for the settings field tables (core/setrec.h).
extern const CP_SETREC_ENUM gcCLS_ADR_KIND_NAMES[4];
// The rows of a settings-record field table for a stored address at byte
// `base` of the record: prefix + "Host", "Port", "Kind"; the host's field
// with the flags hostFlags (CP_SETF_F_OPENS where a host beyond this machine
// opens a listener to it).
#define CLS_ADR_FIELDS(prefix, base) CLS_ADR_FIELDS_FLAGGED(prefix, base, 0)
#define CLS_ADR_FIELDS_FLAGGED(prefix, base, hostFlags)                                     \
    {prefix "Host", (base) + 108, CP_SETF_PSTR, 64, 0, 63, nullptr, 0, hostFlags},          \
    {prefix "Port", (base) + 172, CP_SETF_UINT, 2, 1, 65535, nullptr, 0, 0},                \
    {prefix "Kind", (base) + 454, CP_SETF_ENUM, 2, 0, 0, gcCLS_ADR_KIND_NAMES, 4, 0}
// The row of the serial port's name of the stored address at `base`.
#define CLS_ADR_SERIAL_PORT_FIELD(name, base) \
    {name, (base) + 388, CP_SETF_PSTR, 33, 0, 32, nullptr, 0, 0}
// After a field of the stored address at `base` of rec was set: a new host
// forgets the names and addresses resolved for the old one, and an address
// of no kind becomes a TCP/IP one.
void CLS_ADR_STORED_FIELD_CHANGED(uint8_t *rec, uint32_t base, const CP_SETREC_FIELD *field);

// True when both name the same peer (see the kinds in address.cpp).
int32_t CLS_ADR_COMPARE(const CLS_ADR *a, const CLS_ADR *b);
// The display form (length-prefixed, 256 bytes).
void CLS_ADR_TO_STRING(const CLS_ADR *adr, uint8_t *text);

// Dotted quad, most significant byte first (length-prefixed, 16 bytes will do).
void CLS_IP2IPS(uint32_t ip, uint8_t *text);
// Non-empty and only digits and dots.
int32_t CLS_IS_REAL_IP(const uint8_t *text);
// 0 unless CLS_IS_REAL_IP, or when a component exceeds 255; components past
// the fourth are ignored, missing ones are 0.
uint32_t CLS_IPS2IP(const uint8_t *text);
// The IPv4 addresses listed in the text file `key` (length-prefixed) of the
// folder: one a line, '#' starts a comment, blanks around are ignored; each
// other line is handed to bad. Empty when the file is missing.
std::vector<uint32_t> CLS_IP_LIST_READ(const uint8_t *key, const CP_FSSPEC *folder,
                                       const std::function<void(const std::string &line)> &bad);
// The lines of such a file, comments and blanks around dropped, empty
// lines left out.
std::vector<std::string> CLS_TEXT_LINES_READ(const uint8_t *key, const CP_FSSPEC *folder);

// This machine (texts length-prefixed, at least 63 bytes).
void CLS_GET_MACHINE_NAME(uint8_t *text);
void CLS_GET_USER_NAME(uint8_t *text);
// 0 without TCP/IP; a text, when given, gets 8 lower-case hex digits.
uint32_t CLS_GET_HARDWARE_ADR(uint8_t *hex);
// The main local address (0 without TCP/IP); texts when given.
uint32_t CLS_GET_LOCAL_IPADR(uint8_t *dotted, uint8_t *hostName);
// The local address in the target's network (three passes), else the main one.
uint32_t CLS_GET_LOCAL_IPADR_MATCHING(uint8_t *dotted, uint32_t target);

// The address book: a new block of n native records (the caller frees it
// with MEM_DISPOSE_PTR), or null when missing, damaged or empty.
void *CLS_FAV_READ(void);
// records: a growable array of native records (may be null: an empty book).
// 1 on success; a failure is reported and gives 0.
int32_t CLS_FAV_WRITE(const void *records);

// A whole file of the preferences folder with type and creator '????',
// written beside the old one and renamed over it. 1 on success.
int32_t _CLS_WRITE_PREFS_FILE(const uint8_t *name, const void *bytes, uint32_t size);

// The network engine's view of this machine's interfaces: the main address
// (the default route's interface, else the first that is up and not
// loopback, else 127.0.0.1), its hardware word, and up to 20 IPv4
// addresses starting with the main one (a zero entry ends the list).
struct CLS_LOCAL_NET {
    uint32_t mainIP;
    uint32_t hardwareWord;
    uint32_t ips[CLS_LOCAL_IP_MAX];
};
void _CLS_LOCAL_NET_READ(CLS_LOCAL_NET *out);
