/*
 * dnr.h -- name resolution of TCP/IP address records and its cache file.
 *
 * Requests wait in a FIFO (gDNRQ); the idle step (CLS_DNR_IDLE, from the
 * layer's idle hook) works off the first one, one look-up at a time, each
 * on a worker thread (getaddrinfo, getnameinfo, res_nquery for mail
 * exchangers; res_nquery for all three when a name server is set). The
 * worker only stores its answer and clears its busy mark; the idle step
 * polls them. Every look-up carries its request's generation, so an answer
 * that comes after its request timed out (120 s) is dropped.
 *
 * Request states: 0 forward start, 1 mail-exchange wait, 2/3 host 1,
 * 4/5 host 2, 6/7 host 3, 8/9 host 4 (look-up, wait), 10 reverse start,
 * 11 reverse wait, 12 finish, 13 finished.
 *
 * Results: 0 success; 100 no such name or nothing resolved; 101 malformed
 * name; 103 any other failure.
 *
 * Cache file "DNR-Cache.dat" in the preferences folder, big-endian:
 *   0 'CASH', 4 u32 entry size 468, 8 u32 count n, 12 n entries:
 *   0..455 the resolved CLS_ADR in its stored form, 456 CPT time stamp
 *   (h, m, s, f, i32 day), 464 u32 lifetime in days (7; 0 never expires).
 * Entries are keyed by host name (or canonical name) and look-up kind: a
 * mail-exchange answer (port 25) serves only mail look-ups and the reverse.
 * The file is written to a temporary file and renamed, once per change.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/address.h"
#include "core/cpt.h"
#include "core/memory.h"

enum : int16_t {
    CLS_DNR_OK        = 0,
    CLS_DNR_NO_NAME   = 100,
    CLS_DNR_BAD_NAME  = 101,
    CLS_DNR_FAILED    = 103,
};

// The platform resolver's codes that the results map from.
enum : int32_t {
    CLS_DNR_ERR_NO_DATA  = -3162,
    CLS_DNR_ERR_BAD_NAME = -3170,
    CLS_DNR_ERR_OTHER    = -3160,
};

enum : int16_t {
    CLS_DNR_S_FORWARD = 0,
    CLS_DNR_S_MX_WAIT = 1,
    CLS_DNR_S_HOST1   = 2,
    CLS_DNR_S_REVERSE = 10,
    CLS_DNR_S_REV_WAIT = 11,
    CLS_DNR_S_FINISH  = 12,
    CLS_DNR_S_DONE    = 13,
};

constexpr uint32_t CLS_DNR_TIMEOUT_SECONDS = 120;
constexpr uint32_t CLS_DNR_CACHE_ENTRY_SIZE = 468;
constexpr uint32_t CLS_DNR_LIFETIME_DAYS = 7;
constexpr int16_t CLS_DNR_MAIL_PORT = 25;
constexpr uint32_t CLS_DNR_HOSTS = 4;

typedef void (*CLS_DNR_PROC)(CLS_ADR *record, int16_t result, uintptr_t refcon);

struct CLS_DNR_REQ {
    LLD links;
    CLS_ADR adr;                 // the caller's record, filled by the look-ups
    uint32_t deadline;           // tick deadline, set when it becomes current
    int16_t result;
    int16_t state;
    CLS_DNR_PROC completion;
    uintptr_t refcon;
};

// One cache entry as it lies in the file.
struct CLS_DNR_CACHE_ENTRY {
    uint8_t adr[CLS_ADR_SIZE];   // stored form
    uint8_t stamp[8];            // CPT, big-endian day
    uint8_t lifetime[4];         // u32 big-endian
};
static_assert(sizeof(CLS_DNR_CACHE_ENTRY) == CLS_DNR_CACHE_ENTRY_SIZE);

extern CLS_DNR_REQ *gDNRQ;
extern CLS_DNR_REQ *gDNS_CUR;

// Synchronous: 1 when the record is resolved.
uint8_t CLS_DNR_RESOLVE_ADRES(CLS_ADR *adr, int32_t reverse);
// Always 1; the completion runs at once or from the idle step.
int32_t CLS_DNR_RESOLVE_ADRES_CB(CLS_ADR *adr, int32_t reverse, CLS_DNR_PROC completion, uintptr_t refcon);
void CLS_DNR_IDLE(void);
void CLS_DNR_CACHE_READ(void);
int32_t CLS_DNR_CACHE_WRITE(void);
// Frees the cache and every waiting request (the layer's exit).
void _CLS_DNR_KILL(void);
// Look-ups go to this name server (host order; 0 = the system's resolver).
void CLS_DNR_SET_NAMESERVER(uint32_t ip, uint16_t port);
