/*
 * address.cpp -- CLS_ADR, dotted quads, this machine's identity and the
 * address book.
 *
 * Comparison by kind: AppleTalk needs equal object name, zone and type;
 * TCP/IP equal first and second resolved words and equal port (host texts
 * are not compared); serial equal port and connection names; none is
 * always equal; anything else is unequal. Names compare without case.
 *
 * This machine on Linux: the name from gethostname, the user's long name
 * from the first field of the password entry's comment (the login name
 * when that is empty), the interfaces from getifaddrs with the default
 * route's interface (/proc/net/route) as the main one.
 */
#include "comm/address.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "comm/dnr.h"
#include "comm/pipe.h"
#include "core/byteorder.h"
#include "core/files.h"
#include "core/fsspec.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/numbers.h"
#include "core/prefs.h"
#include "core/strings.h"
#include "core/types.h"
#include "platform/fsys.h"
#include "platform/text1252.h"

namespace {
constexpr uint32_t kBookTag = CP_FOURCC("ADDR");
constexpr uint32_t kBookHeader = 12;
constexpr uint32_t kAnyType = CP_FOURCC("????");
const uint8_t kBookName[] = "\x0c" "Address Book";
const uint8_t kDummyText[] = "\x05" "Dummy";
const uint8_t kEmptyText[] = "\x05" "empty";
const char kFallbackMachine[] = "MacOS X";
constexpr uint32_t kLoopback = 0x7F000001;

// Sets a length-prefixed field of `size` bytes (max size - 1 characters).
void setField(uint8_t *field, size_t size, const char *text)
{
    std::memset(field, 0, size);
    const size_t n = std::min(std::strlen(text), size - 1);
    field[0] = uint8_t(n);
    std::memcpy(field + 1, text, n);
}

// Copies a length-prefixed text into a field, cut to the field, zero past it.
void copyField(uint8_t *dst, const uint8_t *src, size_t size)
{
    const size_t n = std::min<size_t>(src[0], size - 1);
    std::memset(dst, 0, size);
    dst[0] = uint8_t(n);
    std::memcpy(dst + 1, src + 1, n);
}

void append(uint8_t *text, const uint8_t *part) { STR_ADD(text, part); }
void appendC(uint8_t *text, const char *part)
{
    uint8_t p[256];
    STR_C2P(part, p);
    STR_ADD(text, p);
}

// UTF-8 from the system -> Windows Latin 1, at most 62 characters; characters
// the code page lacks become '?'.
void toLatin1(const std::string &utf8, uint8_t *text)
{
    std::string out;
    if (!PLAT_UTF8_TO_1252(utf8.data(), utf8.size(), out)) {
        out.clear();
        for (unsigned char c : utf8) out.push_back(c < 0x80 ? char(c) : '?');
    }
    if (out.size() > CLS_MACHINE_NAME_MAX) out.resize(CLS_MACHINE_NAME_MAX);
    STR_SET_TEXT(text, out, CLS_MACHINE_NAME_MAX);
}

// The interface of the default route, or empty.
std::string defaultRouteInterface(void)
{
    std::ifstream f("/proc/net/route");
    std::string line;
    std::getline(f, line);   // header
    while (std::getline(f, line)) {
        std::istringstream s(line);
        std::string iface, dest;
        if (s >> iface >> dest && dest == "00000000") return iface;
    }
    return {};
}
}  // namespace

/* ---- the record --------------------------------------------------------------------- */

const CP_SETREC_ENUM gcCLS_ADR_KIND_NAMES[4] = {
    {"appletalk", CLS_ADR_KIND_APPLETALK}, {"tcpip", CLS_ADR_KIND_TCPIP},
    {"serial", CLS_ADR_KIND_SERIAL},       {"none", CLS_ADR_KIND_NONE},
};

void CLS_ADR_STORED_FIELD_CHANGED(uint8_t *rec, uint32_t base, const CP_SETREC_FIELD *field)
{
    if (!rec || !field || field->offset != base + offsetof(CLS_ADR, host)) return;
    uint8_t *a = rec + base;
    a[0] = 0;   // resolved
    std::memset(a + offsetof(CLS_ADR, canonical), 0, offsetof(CLS_ADR, serialPort) - offsetof(CLS_ADR, canonical));
    if (CORE_GET_BE16(a + offsetof(CLS_ADR, kind)) == CLS_ADR_KIND_NONE)
        CORE_PUT_BE16(a + offsetof(CLS_ADR, kind), CLS_ADR_KIND_TCPIP);
}

void CLS_ADR_INIT(CLS_ADR *adr)
{
    if (!adr) return;
    std::memset(adr, 0, sizeof *adr);
    setField(adr->atName, sizeof adr->atName, "=");
    setField(adr->atZone, sizeof adr->atZone, "*");
    adr->lookupInterval = CLS_ADR_LOOKUP_INTERVAL;
    adr->lookupRetries = CLS_ADR_LOOKUP_RETRIES;
    adr->kind = CLS_ADR_KIND_NONE;
}

void CLS_ADR_SWIXEL(CLS_ADR *adr)
{
    if (!adr) return;
    adr->lookupInterval = CORE_BE(adr->lookupInterval);
    adr->lookupRetries = CORE_BE(adr->lookupRetries);
    adr->port = CORE_BE(adr->port);
    for (uint32_t &ip : adr->ip) ip = CORE_BE(ip);
    adr->kind = CORE_BE(adr->kind);
}

// The texts of a record, cleaned to their fields (zero past the length).
static void cleanTexts(CLS_ADR *a)
{
    uint8_t tmp[66];
    auto clean = [&tmp](uint8_t *f, size_t size) {
        std::memcpy(tmp, f, size);
        copyField(f, tmp, size);
    };
    clean(a->atName, sizeof a->atName);
    clean(a->atType, sizeof a->atType);
    clean(a->atZone, sizeof a->atZone);
    clean(a->host, sizeof a->host);
    clean(a->canonical, sizeof a->canonical);
    for (auto &t : a->ipText) clean(t, sizeof t);
    clean(a->serialPort, sizeof a->serialPort);
    clean(a->serialConnection, sizeof a->serialConnection);
    std::memset(a->reserved, 0, sizeof a->reserved);
}

void CLS_ADR_TO_STORED(const CLS_ADR *adr, uint8_t out[CLS_ADR_SIZE])
{
    CLS_ADR a = *adr;
    cleanTexts(&a);
    CLS_ADR_SWIXEL(&a);
    std::memcpy(out, &a, CLS_ADR_SIZE);
}

void CLS_ADR_FROM_STORED(const uint8_t in[CLS_ADR_SIZE], CLS_ADR *adr)
{
    std::memcpy(adr, in, CLS_ADR_SIZE);
    CLS_ADR_SWIXEL(adr);
    cleanTexts(adr);
}

int32_t CLS_ADR_COMPARE(const CLS_ADR *a, const CLS_ADR *b)
{
    if (!a || !b || a->kind != b->kind) return 0;
    switch (a->kind) {
    case CLS_ADR_KIND_APPLETALK:
        return STR_COMPARE(a->atName, b->atName) == 0 && STR_COMPARE(a->atZone, b->atZone) == 0 &&
               STR_COMPARE(a->atType, b->atType) == 0;
    case CLS_ADR_KIND_TCPIP:
        return a->ip[0] == b->ip[0] && a->ip[1] == b->ip[1] && a->port == b->port;
    case CLS_ADR_KIND_SERIAL:
        return STR_COMPARE(a->serialPort, b->serialPort) == 0 &&
               STR_COMPARE(a->serialConnection, b->serialConnection) == 0;
    case CLS_ADR_KIND_NONE: return 1;
    default: return 0;
    }
}

void CLS_ADR_TO_STRING(const CLS_ADR *adr, uint8_t *text)
{
    if (!text) return;
    text[0] = 0;
    if (!adr) return;
    uint8_t part[256];
    switch (adr->kind) {
    case CLS_ADR_KIND_TCPIP:
        copyField(part, adr->host, sizeof adr->host);
        append(text, part);
        appendC(text, ":");
        STR_ADD_NUM(text, uint16_t(adr->port));   // stored signed, a port above 32767 too
        if (adr->ip[1]) {
            appendC(text, " ,");
            CLS_IP2IPS(adr->ip[1], part);
            append(text, part);
        }
        appendC(text, " (TCP/IP)");
        break;
    case CLS_ADR_KIND_APPLETALK:
        copyField(part, adr->atName, sizeof adr->atName);
        append(text, part);
        if (adr->atZone[0] && adr->atZone[1] != '*') {
            appendC(text, "@");
            copyField(part, adr->atZone, sizeof adr->atZone);
            append(text, part);
        }
        appendC(text, " (AppleTalk)");
        break;
    case CLS_ADR_KIND_SERIAL:
        copyField(part, adr->serialPort, sizeof adr->serialPort);
        append(text, part);
        if (adr->serialConnection[0]) {
            appendC(text, "@");
            copyField(part, adr->serialConnection, sizeof adr->serialConnection);
            append(text, part);
        }
        appendC(text, " (Serial)");
        break;
    case CLS_ADR_KIND_NONE: STR_COPY(text, kDummyText); break;
    default: STR_COPY(text, kEmptyText); break;
    }
}

/* ---- dotted quads ------------------------------------------------------------------------ */

void CLS_IP2IPS(uint32_t ip, uint8_t *text)
{
    if (!text) return;
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    STR_C2P(buf, text);
}

int32_t CLS_IS_REAL_IP(const uint8_t *text)
{
    if (!text || !text[0]) return 0;
    for (uint32_t i = 1; i <= text[0]; i++)
        if (!CHAR_IS_NUMBER(text[i]) && text[i] != '.') return 0;
    return 1;
}

uint32_t CLS_IPS2IP(const uint8_t *text)
{
    if (!CLS_IS_REAL_IP(text)) return 0;
    uint32_t ip = 0, part = 0;
    int shift = 24;
    for (uint32_t i = 1; i <= text[0] + 1u && shift >= 0; i++) {
        if (i > text[0] || text[i] == '.') {
            ip |= part << shift;
            shift -= 8;
            part = 0;
            continue;
        }
        part = part * 10 + uint32_t(text[i] - '0');
        if (part > 255) return 0;   // a component never carries into the next byte
    }
    return ip;
}

std::vector<std::string> CLS_TEXT_LINES_READ(const uint8_t *key, const CP_FSSPEC *folder)
{
    std::vector<std::string> out;
    void *whole = nullptr;
    if (FT_PREFS_READ_EX(nullptr, 64 << 10, key, nullptr, 0, &whole, folder) > 0 && whole) {
        const std::string text(static_cast<const char *>(whole), MEM_GET_SIZE_PTR(whole));
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find_first_of("\r\n", at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            line.erase(std::min(line.size(), line.find('#')));
            line.erase(0, line.find_first_not_of(" \t"));
            line.erase(line.find_last_not_of(" \t") + 1);
            if (!line.empty()) out.push_back(line);
        }
    }
    MEM_DISPOSE_PTR(&whole);
    return out;
}

std::vector<uint32_t> CLS_IP_LIST_READ(const uint8_t *key, const CP_FSSPEC *folder,
                                       const std::function<void(const std::string &line)> &bad)
{
    std::vector<uint32_t> out;
    for (const std::string &line : CLS_TEXT_LINES_READ(key, folder)) {
        uint8_t dotted[17];
        const uint32_t ip = line.size() <= 15 ? (STR_C2P(line.c_str(), dotted), CLS_IPS2IP(dotted)) : 0;
        if (ip) out.push_back(ip);
        else if (bad) bad(line);
    }
    return out;
}

/* ---- this machine -------------------------------------------------------------------------- */

void CLS_GET_MACHINE_NAME(uint8_t *text)
{
    if (!text) return;
    char name[256] = {};
    text[0] = 0;
    if (gethostname(name, sizeof name - 1) == 0) toLatin1(name, text);
    if (text[0]) return;
    STR_C2P(kFallbackMachine, text);
    if (gCLS) {
        appendC(text, " - ");
        STR_ADD_MAX(text, gCLS->localHostName, CLS_MACHINE_NAME_MAX);
    }
}

void CLS_GET_USER_NAME(uint8_t *text)
{
    if (!text) return;
    text[0] = 0;
    const passwd *pw = getpwuid(getuid());
    if (!pw) return;
    std::string name = pw->pw_gecos ? pw->pw_gecos : "";
    name = name.substr(0, name.find(','));
    if (name.empty() && pw->pw_name) name = pw->pw_name;
    toLatin1(name, text);
}

uint32_t CLS_GET_HARDWARE_ADR(uint8_t *hex)
{
    if (!CLS_TCPIP_AVAILABLE()) return 0;
    if (hex) HEX_LONG2STRING(gCLS->hardwareWord, hex);
    return gCLS->hardwareWord;
}

uint32_t CLS_GET_LOCAL_IPADR(uint8_t *dotted, uint8_t *hostName)
{
    if (!CLS_TCPIP_AVAILABLE() || !gCLS->engineStarted) return 0;
    if (dotted) CLS_IP2IPS(gCLS->mainIP, dotted);
    if (hostName) {
        // Asked once; a look-up that found nothing is tried again next time.
        if (!gCLS->localHostName[0]) {
            CLS_ADR adr;
            CLS_ADR_INIT(&adr);
            adr.kind = CLS_ADR_KIND_TCPIP;
            CLS_IP2IPS(gCLS->mainIP, adr.host);
            if (CLS_DNR_RESOLVE_ADRES(&adr, 1) && adr.canonical[0])
                copyField(gCLS->localHostName, adr.canonical, sizeof gCLS->localHostName);
        }
        STR_COPY(hostName, gCLS->localHostName);
    }
    return gCLS->mainIP;
}

uint32_t CLS_GET_LOCAL_IPADR_MATCHING(uint8_t *dotted, uint32_t target)
{
    if (!CLS_TCPIP_AVAILABLE()) return 0;
    uint32_t found = gCLS->mainIP;
    if (target) {
        uint32_t list[CLS_LOCAL_IP_MAX];
        std::memcpy(list, gCLS->localIPs, sizeof list);
        if (!list[0]) list[0] = gCLS->mainIP;
        bool matched = false;
        // Narrowest first: ignore the last byte, then two, then three.
        for (uint32_t mask : {0xFFFFFF00u, 0xFFFF0000u, 0xFF000000u}) {
            for (uint32_t i = 0; i < CLS_LOCAL_IP_MAX && list[i] && !matched; i++) {
                if ((list[i] & mask) == (target & mask)) {
                    found = list[i];
                    matched = true;
                }
            }
            if (matched) break;
        }
    }
    if (dotted) CLS_IP2IPS(found, dotted);
    return found;
}

void _CLS_LOCAL_NET_READ(CLS_LOCAL_NET *out)
{
    std::memset(out, 0, sizeof *out);
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return;
    const std::string route = defaultRouteInterface();
    std::string mainIface;
    uint32_t firstUp = 0;
    std::string firstUpIface;
    uint32_t n = 0;
    auto v4 = [](const ifaddrs *i) { return ntohl(reinterpret_cast<const sockaddr_in *>(i->ifa_addr)->sin_addr.s_addr); };
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        const uint32_t ip = v4(i);
        if (!ip) continue;
        if (!out->mainIP && !route.empty() && route == i->ifa_name) {
            out->mainIP = ip;
            mainIface = i->ifa_name;
        }
        if (!firstUp && !(i->ifa_flags & IFF_LOOPBACK)) {
            firstUp = ip;
            firstUpIface = i->ifa_name;
        }
    }
    if (!out->mainIP) {
        out->mainIP = firstUp ? firstUp : kLoopback;
        mainIface = firstUp ? firstUpIface : std::string();
    }
    out->ips[n++] = out->mainIP;
    for (ifaddrs *i = list; i && n < CLS_LOCAL_IP_MAX; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_name) continue;
        if (i->ifa_addr->sa_family == AF_PACKET && mainIface == i->ifa_name) {
            const auto *ll = reinterpret_cast<const sockaddr_ll *>(i->ifa_addr);
            if (ll->sll_halen == 6)
                out->hardwareWord = CORE_GET_BE32(ll->sll_addr + 2);
        }
        if (i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP)) continue;
        const uint32_t ip = v4(i);
        if (ip && ip != out->mainIP) out->ips[n++] = ip;
    }
    freeifaddrs(list);
}

/* ---- the address book ------------------------------------------------------------------------- */

void *CLS_FAV_READ(void)
{
    void *whole = nullptr;
    FT_PREFS_READ_EX(nullptr, kBookHeader + uint64_t(0xFFFF) * CLS_ADR_SIZE, kBookName, nullptr, 2, &whole, nullptr);
    if (!whole) return nullptr;
    const auto *p = static_cast<const uint8_t *>(whole);
    const uint32_t length = MEM_GET_SIZE_PTR(whole);
    void *records = nullptr;
    if (length >= kBookHeader && CORE_GET_BE32(p) == kBookTag && CORE_GET_BE32(p + 4) == CLS_ADR_SIZE) {
        const uint32_t count = CORE_GET_BE32(p + 8);
        // The count is checked against the bytes there before anything is made.
        if (count && count <= (length - kBookHeader) / CLS_ADR_SIZE)
            records = MEM_NEW_PTR(count * CLS_ADR_SIZE, MEM_F_ALLOC);
        if (records) {
            auto *r = static_cast<CLS_ADR *>(records);
            for (uint32_t i = 0; i < count; i++) CLS_ADR_FROM_STORED(p + kBookHeader + i * CLS_ADR_SIZE, r + i);
        }
    }
    MEM_DISPOSE_PTR(&whole);
    return records;
}

int32_t CLS_FAV_WRITE(const void *records)
{
    const uint32_t count = MEM_DB_OBJCOUNT(records, CLS_ADR_SIZE);
    std::string bytes(kBookHeader + size_t(count) * CLS_ADR_SIZE, '\0');
    auto *p = reinterpret_cast<uint8_t *>(bytes.data());
    CORE_PUT_BE32(p, kBookTag);
    CORE_PUT_BE32(p + 4, CLS_ADR_SIZE);
    CORE_PUT_BE32(p + 8, count);
    const auto *r = static_cast<const CLS_ADR *>(records);
    for (uint32_t i = 0; i < count; i++) CLS_ADR_TO_STORED(r + i, p + kBookHeader + i * CLS_ADR_SIZE);
    // Written beside the old book and renamed over it: a failure leaves the old one.
    if (!_CLS_WRITE_PREFS_FILE(kBookName, p, uint32_t(bytes.size()))) {
        CP_CORE_ERRORC("Address Book not written", -1, "CLS_FAV_WRITE");
        return 0;
    }
    return 1;
}

int32_t _CLS_WRITE_PREFS_FILE(const uint8_t *name, const void *bytes, uint32_t size)
{
    if (!FT_PREFS_WRITE(bytes, size, name, nullptr, 2, nullptr)) return 0;
    CP_FSSPEC spec;
    std::string path;
    if (FT_GET_SYSTEM_PATH(2, &spec, nullptr)) {
        STR_COPY(spec.name, name);
        const PFS_FINFO fi{kAnyType, kAnyType, 0, 0, 0, 0};
        if (!FT_SPEC_TO_PATH(&spec, path)) PFS_FINFO_SET(path, &fi);
    }
    return 1;
}
