/*
 * acmlink.h -- the station's link to the access-manager server: the one
 * client/server connection every remote module uses, the registration of
 * the application, the application context, the registration of
 * logged-on clients and the logon check.
 *
 * The connection opens asynchronously; every open and re-open sends the
 * application information (3301); an accepted answer (3302) fills the
 * context and schedules the logon once. A failed attempt is retried every
 * 5 s, the first failure of a run switching once to the backup address.
 * When the access manager runs in this process the same calls go to the
 * engine directly.
 *
 * The logon check proves the password by challenge-response (acmauth.h);
 * the station keeps the client key of the logged-on user in memory so that
 * a re-opened connection proves the user again before registering it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/acmrec.h"

struct CLS_CLIENT;

struct KELDACM_APPL_CONTEXT {
    uint32_t applId;                            // 0 until registered
    KELDACM_SETTINGS settings;                  // context words 1 to 49
    CLS_CLIENT *conn[KELDACM_CONN_COUNT];       // 0: the module is local
};
static_assert(offsetof(KELDACM_APPL_CONTEXT, settings) == 4);

extern CLS_CLIENT *gKELDACM_CLIENT;
extern uint8_t gKELDTRIEDBACKUP;
extern uint8_t gKELDDIDLOGON;
extern KELDACM_APPL_INFO gKELD_APPL_INFO;

constexpr uint32_t KELDACM_RETRY_SECONDS = 5;
constexpr uint32_t KELDACM_BACKUP_NOTE_SECONDS = 5;

KELDACM_APPL_CONTEXT *KELDACM_APPL_CONTEXT_GET(void);

// The entry of string list 3410 the next logon dialog shows under its
// fields (why it asks), 0 none; the dialog takes it. The link sets it when
// the server came back without this station's session.
constexpr int16_t KELDACM_LOGON_REASON_RELOGON = 30;
extern int16_t _KELDGUI_LOGON_REASON;
// A client record's connection to one of the modules (KELDACM_CONN_*), or
// this station's own when no record is given; null when there is none.
CLS_CLIENT *KELDACM_CLIENT_CONNECTION(const KELDACM_CLIENT_INFO *client, uint32_t module);
// serverSettings: the 312 big-endian bytes of "KELD Setup"; serverAdr: its
// 456-byte stored address.
void KELDACM_APPL_REGISTER(uint32_t mask, const uint8_t *serverSettings, const uint8_t *serverAdr);
void KELDACM_APPL_UNREGISTER(void);
void KELDACM_APPL_IDLE(void);
uint32_t KELDACM_APPL_PROPERTY_COLUMNS_GET(uint32_t **list);

int32_t KELDACM_CLIENT_CHECK_CONXION(KELDACM_CLIENT_INFO *info);
uint32_t KELDACM_CLIENT_REGISTER(KELDACM_CLIENT_INFO *info);
int32_t KELDACM_CLIENT_UNREGISTER(KELDACM_CLIENT_INFO *info, uint32_t clientId);
// name and password length-prefixed; the user id, 0 refused.
uint32_t KELDACM_CLIENT_VERIFY(KELDACM_CLIENT_INFO *info, const uint8_t *name, const uint8_t *password,
                               int32_t guest);
// The logon exchange with the access manager at the other end of a
// connection (the slave's with its master): the user id, 0 refused.
uint32_t KELDACM_CLIENT_PROVE(CLS_CLIENT *client, const uint8_t *name, const uint8_t *password);
// The same exchange for the user logged on at this station, over a
// connection an engine of this station opens to another server (the file
// transfer manager's to another station's), in steps its owner drives:
// the start to send (a fresh nonce), 0 when nobody logged on here with a
// password; then the proof answering the challenge as it came (big-endian
// bytes), 0 when they are not a challenge or that user logged off since.
int32_t KELDACM_SESSION_START(KELDACM_AUTH_START *start);
int32_t KELDACM_SESSION_PROOF(const KELDACM_AUTH_START *start, const void *challenge, uint32_t size,
                              KELDACM_AUTH_PROOF *proof);
// A file of a container announced to the content engine of the server
// this station is linked to (message 104 in its longer form): the
// create-clip record (KELDACM_CONT_FILE_EXT_SIZE bytes, big-endian) and the
// clip's duration in frames (0: none). Whether it went; the server's answer
// comes later, a refusal reported then.
int32_t KELDACM_CONTAINER_FILE_ANNOUNCE(const uint8_t *description, uint32_t duration);
int32_t KELDACM_CLIENT_STATUS(void *pipe, int32_t code);
int32_t KELDACM_CLIENT_DATA(void *client, uint32_t type, void *data, uint32_t size, void *pipe);

// Fills the context's connection words from the module mask.
void _KELDACM_APPL_CONTEXT_UPDATE(void);
// The address the connection goes to (its backup in ip[1]).
struct CLS_ADR;
CLS_ADR *_KELDACM_LINK_ADDRESS(void);
// Back to the state before registration (tests): the client killed, the
// context, the flags and the kept key cleared.
void _KELDACM_LINK_RESET(void);
