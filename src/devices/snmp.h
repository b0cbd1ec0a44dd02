/*
 * snmp.h -- SNMP_: a small SNMP manager for a receiver's integer variables.
 *
 * SNMP v2c over UDP (port 161 when the address has none), through the
 * system's SNMP library (net-snmp) for the messages; the manager owns one
 * session whose socket is connected to the agent, so that the kernel drops
 * datagrams from any other address, and a reply must answer the request in
 * flight by its id (the library parses it within its datagram). Nothing
 * blocks: GET and SET answer 1 when sent; the answer or the time-out (2 s
 * on the tick clock, one retry) reaches the manager's callback from
 * SNMP_MGR_IDLE, where SNMP_VARLIST_GETVAL reads the answered list.
 *
 * The community word is the agent's password: it is never logged.
 *
 * Invariants:
 *  (1) one request per manager is in flight; a new request replaces it
 *      (the older one's answer is then dropped, its callback not called).
 *  (2) a list holds copies of its variables; the caller's variable is its
 *      own unless added with the dispose flag, which frees it at once.
 *
 * Threading: main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/address.h"

struct SNMP_MGR;
struct SNMP_VAR;
struct SNMP_VARLIST;

enum : int32_t {
    SNMP_TYPE_NONE = 0,
    SNMP_TYPE_INTEGER = 1,
};

enum : int32_t {
    SNMP_OP_GET = 1,
    SNMP_OP_SET = 2,
};

// Results handed to the callback.
enum : int32_t {
    SNMP_R_OK = 0,          // answered; the list holds the agent's values
    SNMP_R_TIMEOUT = -1,    // no answer after the retry
    SNMP_R_REFUSED = -2,    // the agent answered with an error status
    SNMP_R_BAD_REPLY = -3,  // a variable missing or not an integer
};

constexpr uint16_t SNMP_DEFAULT_PORT = 161;
constexpr uint32_t SNMP_TIMEOUT_SECONDS = 2;
constexpr uint32_t SNMP_RETRIES = 1;
constexpr uint32_t SNMP_VARLIST_MAX = 32;

// (manager, operation, result, the answered list, refcon)
typedef void (*SNMP_MGR_CALLBACK)(SNMP_MGR *mgr, int32_t op, int32_t result, SNMP_VARLIST *list, uintptr_t refcon);

// A manager for the agent at the address (a numeric IPv4 host or one the
// address has resolved; no look-up blocks here); null when it cannot be
// made (said, without the community).
SNMP_MGR *SNMP_MGR_NEW(const CLS_ADR *address, const uint8_t *community, SNMP_MGR_CALLBACK callback, uintptr_t refcon);
void SNMP_MGR_DISPOSE(SNMP_MGR **mgr);
// 1 when the request went out.
int32_t SNMP_MGR_GET(SNMP_MGR *mgr, const SNMP_VARLIST *list);
int32_t SNMP_MGR_SET(SNMP_MGR *mgr, const SNMP_VARLIST *list);
// Non-zero while a request is in flight.
int32_t SNMP_MGR_BUSY(const SNMP_MGR *mgr);
// Reads the answers waiting and runs the time-out; calls the callback.
void SNMP_MGR_IDLE(SNMP_MGR *mgr);
// The local UDP port of the manager's socket and the id of the request in
// flight (0 none), for tests.
uint16_t SNMP_MGR_LOCAL_PORT(const SNMP_MGR *mgr);
int32_t SNMP_MGR_REQUEST_ID(const SNMP_MGR *mgr);

// A variable named by a dotted object identifier (".1.3.6..."), with an
// integer value when type is SNMP_TYPE_INTEGER and value is given (int32_t).
SNMP_VAR *SNMP_VAR_NEW(const char *oid, int32_t type, const void *value);
void SNMP_VAR_DISPOSE(SNMP_VAR **var);
SNMP_VARLIST *SNMP_VARLIST_NEW(void);
// 1 added (a copy), 0 refused (full, no variable); with dispose non-zero
// the variable is freed at once either way.
int32_t SNMP_VARLIST_ADD(SNMP_VARLIST *list, SNMP_VAR **var, int32_t dispose);
void SNMP_VARLIST_DISPOSE(SNMP_VARLIST **list);
uint32_t SNMP_VARLIST_COUNT(const SNMP_VARLIST *list);
// The i-th value (from 0) into *value (int32_t for SNMP_TYPE_INTEGER);
// 1 read, 0 left as it was.
int32_t SNMP_VARLIST_GETVAL(const SNMP_VARLIST *list, uint32_t index, int32_t type, void *value);
