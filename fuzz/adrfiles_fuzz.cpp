// libFuzzer target: the name cache and the address book as read from the
// settings folder. The first byte picks the file; the rest is its content.
// Every cache entry read is looked up by its own name and by its first
// address (both answered from the cache, never from the network), and
// what a hit copies keeps every text within its field; every address of
// the book is shown as text and compared.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "comm/address.h"
#include "comm/dnr.h"
#include "core/core.h"
#include "core/memory.h"
#include "core/shell.h"
#include "core/strings.h"
#include "fuzz_pipe.h"

namespace {

std::string sDir;

bool start(void)
{
    if (!_CP_CORE_CREATE()) return false;
    sDir = fuzz::tempDir("adrfiles-fuzz");
    if (sDir.empty()) return false;
    gSHELL_OPTIONS.settingsDir = sDir.c_str();
    // Nobody answers there: a miss never leaves the machine.
    CLS_DNR_SET_NAMESERVER(0x7F000001, fuzz::freePort());
    std::atexit([] {
        _CLS_KILL(0);
        std::error_code ec;
        std::filesystem::remove_all(sDir, ec);
    });
    return CLS_INIT() != 0;
}

// Every length byte of a text inside its field.
void checkTexts(const CLS_ADR &a)
{
    if (a.canonical[0] >= sizeof a.canonical || a.host[0] >= sizeof a.host) abort();
    for (const auto &t : a.ipText)
        if (t[0] >= sizeof t) abort();
}

void done(CLS_ADR *, int16_t, uintptr_t) {}

void lookUps(void)
{
    CLS_DNR_CACHE_READ();
    const uint32_t n = gCLS->cache ? MEM_DB_OBJCOUNT(gCLS->cache, CLS_DNR_CACHE_ENTRY_SIZE) : 0;
    for (uint32_t i = 0; i < n && i < 8; i++) {
        if (!gCLS->cache || i >= MEM_DB_OBJCOUNT(gCLS->cache, CLS_DNR_CACHE_ENTRY_SIZE)) break;   // purged
        CLS_ADR e;
        CLS_ADR_FROM_STORED(static_cast<const CLS_DNR_CACHE_ENTRY *>(gCLS->cache)[i].adr, &e);
        CLS_ADR a;
        CLS_ADR_INIT(&a);
        a.kind = CLS_ADR_KIND_TCPIP;
        a.port = e.port;
        STR_COPY(a.host, e.host);
        CLS_DNR_RESOLVE_ADRES_CB(&a, 0, done, 0);
        checkTexts(a);
        CLS_ADR r;
        CLS_ADR_INIT(&r);
        r.kind = CLS_ADR_KIND_TCPIP;
        r.port = e.port;
        CLS_IP2IPS(e.ip[0], r.host);
        CLS_DNR_RESOLVE_ADRES_CB(&r, 1, done, 0);
        checkTexts(r);
    }
    _CLS_DNR_KILL();   // a miss waits in the queue: dropped
}

void book(void)
{
    void *records = CLS_FAV_READ();
    const uint32_t n = records ? MEM_DB_OBJCOUNT(records, CLS_ADR_SIZE) : 0;
    const auto *r = static_cast<const CLS_ADR *>(records);
    uint8_t text[256];
    for (uint32_t i = 0; i < n; i++) {
        checkTexts(r[i]);
        CLS_ADR_TO_STRING(&r[i], text);
        CLS_ADR_COMPARE(&r[i], &r[0]);
    }
    MEM_DISPOSE_PTR(&records);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool started = start();
    if (!started) abort();
    if (size < 1) return 0;
    const bool cache = (data[0] & 1) == 0;
    const std::string path = sDir + (cache ? "/DNR-Cache.dat" : "/Address Book");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data + 1), std::streamsize(size - 1));
    if (cache)
        lookUps();
    else
        book();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    fuzz::drainMessages();
    return 0;
}
