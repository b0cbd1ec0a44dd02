/*
 * sysmess.h -- system messages: any module reports a numbered message for
 * a client; the access-manager server's 'masm' module completes it from
 * its message table, logs it, answers and broadcasts it to every station
 * (event 3336). It also logs debug messages and collects lists of deleted
 * things for 5 s into one event 3340.
 *
 * System-message record (540 bytes, big-endian on the bus):
 *   0 module bits   4 code   8 client id   12 message id (0: debug)
 *   16 type   20 time stamp (CPT)   28 text (256, length-prefixed)
 *   284 second text (256, length-prefixed)
 * Deleted things: 8 bytes each, record id then thing type. Event 3340
 * puts {u32 count, u32 0} before them.
 *
 * Bus payloads travel big-endian: the senders here convert before the
 * send, the 'masm' hook converts back (a payload still in a little-endian
 * writer's order, hook flag 8, is already ours).
 *
 * Main thread only.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"

struct NTM_BASE;
struct NTM_CURS;
struct KELDACM_IMC_MSG;

constexpr uint32_t KELDACM_SYSMESS_ID = 0x6D61736D;   // 'masm'
constexpr uint32_t KELDACM_SMES_TABLE = 0x534D4553;    // 'SMES'
enum : uint32_t {
    KELDACM_SYSMESS_REQUEST = 3334,
    KELDACM_SYSMESS_ANSWER = 3335,
    KELDACM_SYSMESS_EVENT = 3336,
    KELDACM_SYSMESS_DELETED = 3339,
    KELDACM_SYSMESS_DELETED_EVENT = 3340,
    KELDACM_SYSMESS_SIZE = 540,
    KELDACM_THING_SIZE = 8,
    KELDACM_DELETED_HEADER = 8,
    KELDACM_DELETED_SECONDS = 5,
    KELDACM_SYSMESS_COUNT = 118,
};
// Message types.
enum : uint32_t {
    KELDACM_SMES_ERROR_ALL = 1,
    KELDACM_SMES_INFO_ALL = 2,
    KELDACM_SMES_ERROR_ONE = 3,
    KELDACM_SMES_INFO_ONE = 4,
    KELDACM_SMES_NOTICE_ONE = 5,
};

struct KELDACM_SYS_MESS {
    uint32_t moduleBits;
    uint32_t code;
    uint32_t clientId;
    uint32_t messageId;
    uint32_t type;
    CPT time;
    uint8_t text[256];
    uint8_t detail[256];
};
static_assert(sizeof(KELDACM_SYS_MESS) == KELDACM_SYSMESS_SIZE && offsetof(KELDACM_SYS_MESS, time) == 20 &&
              offsetof(KELDACM_SYS_MESS, text) == 28 && offsetof(KELDACM_SYS_MESS, detail) == 284);

struct KELDACM_SMES_ROW {
    uint32_t id;
    uint32_t type;
    const char *text;
};
// The default messages, ended by a row of id 0.
extern const KELDACM_SMES_ROW gcKELDACM_SMES_ROWS[];

void KELD_ACM_SYS_MESS_SWIXEL(KELDACM_SYS_MESS *m);
void KELD_ACM_SYS_MESS_DELETE_SWIXEL(void *list, uint32_t count);
// The log tag of the lowest module bit: "KELD COM" ... "KELD DTQ", "KELD".
const char *KELD_ACM_SYS_MESS_TAG(uint32_t moduleBits);
// Queues a log line: text, code, detail as information, the module's tag.
void _KELD_ACM_SYS_MESS_LOG_MESSAGE(uint32_t moduleBits, const uint8_t *text, const uint8_t *detail, int32_t code);
// The same when the access manager's log mask has one of the bits; 0 otherwise.
int32_t KELD_ACM_SYS_MESS_LOG_MESSAGE(uint32_t moduleBits, const uint8_t *text, const uint8_t *detail, int32_t code);

// The engine's part: 'SMES' made when missing and 'masm' registered.
int32_t KELD_ACM_SYS_MESS_INIT(NTM_BASE *base);
void KELD_ACM_SYS_MESS_KILL(void);
// The default messages into 'SMES' of the mounted base; a record whose id
// is there keeps its contents. 1 when written.
int32_t KELD_ACM_SYS_MESS_TABLES_FILL(NTM_BASE *base);
int32_t _KELD_ACM_SYS_MESS_IMC_HOOK(void *message, uint32_t code, void *data, uint32_t size, uint32_t refcon,
                                    uint32_t flags, int32_t mode);
// A job that fetches the message's record and then completes, logs,
// answers and broadcasts it; 0 when it cannot start (nothing answered).
int32_t _KELD_ACM_SYS_MESS_JOB_ADD(KELDACM_IMC_MSG *msg, const KELDACM_SYS_MESS *m);
int32_t _KELD_ACM_SYS_MESS_JOB_CURS_HOOK(NTM_CURS *c, int32_t code, void *param, uintptr_t user);
// The collected deleted things broadcast now (the 5-second delay's end).
void _KELD_ACM_SYS_MESS_DELETE_FLUSH(void);

// Senders, in every process.
int32_t KELDACM_IMC_SYSTEM_MESSAGE(uint32_t messageId, uint32_t moduleBits, uint32_t clientId, const uint8_t *text);
int32_t KELDACM_IMC_DEBUG_MESSAGE(uint32_t moduleBits, const uint8_t *text, const uint8_t *detail, int32_t code);
// things: pairs of u32 (record id, thing type), native.
int32_t KELDACM_IMC_THINGS_DELETED(const uint32_t *things, uint32_t count);
