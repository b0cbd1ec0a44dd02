/*
 * acmadmit.h -- who may do what on the access-manager server: the user a
 * station's pipe acts for, that user's rights words, and the admission of
 * the stations' database requests, bus requests and events.
 *
 * Every rule here is checked on the server, on every request; what a
 * station shows or greys out from its own copy of the rights is only for
 * the user's convenience.
 *
 * Invariants:
 *  (1) a pipe is logged on while a user proved his password on it, or a
 *      guest client is registered on it; it is logged off again when its
 *      last client unregisters (the proof is forgotten and its open
 *      cursors are closed) or the pipe closes.
 *  (2) a logged-off pipe may register its application, prove a user,
 *      register a guest client, unregister its own clients, and make the
 *      reads that the logon dialog makes before the proof (the table of
 *      logon reads in acmadmit.cpp); nothing else, no table is even listed.
 *  (3) each base, and a few of its tables, read their rights from one word
 *      of the user's rights block (the table of areas in acmadmit.cpp); a
 *      base without a word is the Administrator's alone.
 *  (4) the access base follows its own table: the Administrator and users
 *      with the account rights read and write it; every logged-on station
 *      reads the system messages and what its own logon and thing access
 *      read (groups, memberships, hidden things), not the users nor the
 *      accesses; the key table is never served.
 *  (5) a base's engine may register its own rule for the stations' writes
 *      (KELDACM_DB_RULE_REGISTER): tables no station writes, and tables
 *      written with full access only; this folder names no engine's table.
 *  (6) bus requests are served and events relayed only for logged-on
 *      pipes (modules announced only by proved users), and an event only when its code is in the table of events a
 *      station may raise, from a station whose application serves the
 *      module that raises it; events go out only to logged-on pipes.
 *
 * Main thread of the server process.
 */
#pragma once
#include <cstdint>

// The user a pipe acts for: its proved user, the guest for a pipe with a
// registered guest client, 0 while it is logged off.
uint32_t KELDACM_PIPE_USER(uint32_t pipe);
// Logged off: the pipe's proof is forgotten and its open cursors closed.
void KELDACM_PIPE_LOG_OFF(uint32_t pipe);

// A user's rights word (KELDACM_RIGHTS_*): all ones for the Administrator,
// the guest's browse words for the guest, else the OR of that word over
// the user's groups. 0 for no user.
uint32_t KELDACM_USER_RIGHTS(uint32_t user, uint32_t word);

// Whether a bus request may act: one sent in this process always; one
// from a station's pipe when the user proved on that pipe holds `right`
// (or full access) in rights word `word`. The caller reports a refusal.
struct KELDACM_IMC_MSG;
int32_t KELDACM_IMC_PERMITTED(const KELDACM_IMC_MSG *message, uint32_t word, uint32_t right);

/*
 * The admission of a database message from a station's pipe, asked by the
 * remote database engine before it serves one. action: an NTM_CLS_ADMIT_*.
 * Besides the rights, no write reaches a table whose cursors may change
 * nothing, and no insert, modify or delete where the table's flags forbid
 * its cursors that one. 1 admitted.
 */
int32_t KELDACM_DB_ADMIT(uint32_t pipe, uint32_t baseId, uint32_t tableId, uint16_t action);
/*
 * The rows of the content base served to a station's pipe, beside the
 * admission of the tables: projects, bins and item-to-bin links that the
 * thing access of the pipe's user hides (read from the access base at
 * each part) are not served to it. The owner of a project sees it and its
 * bins; the Administrator sees everything.
 */
struct NTM_CLS_ROW_FILTER;
extern const NTM_CLS_ROW_FILTER gKELDACM_ROW_FILTER;
/*
 * Bins ('PBIN') are written as the pipe's user's thing access to them
 * allows, beside the rights words: a fixed bin is not changed (nor moved),
 * a bin not deletable is not deleted, and no bin is made under, or moved
 * to, a bin that takes no sub-bins. A refused write is logged and answered
 * as failed. The Administrator writes every bin.
 */
enum : uint32_t {
    KELDACM_BIN_ACCESS_NO_SUB_BINS = 0x8,
    KELDACM_BIN_ACCESS_NOT_DELETABLE = 0x10,
    KELDACM_BIN_ACCESS_FIXED = 0x200,
};
// The hidden-flags of a thing for the user of a station's pipe, read from
// the access base as it is now: 0 for this process's own requests (pipe
// 0) and for the Administrator, all ones for a pipe logged off.
uint32_t KELDACM_PIPE_THING_ACCESS(uint32_t pipe, uint32_t type, uint32_t id);
/*
 * A base's own rule for the stations' writes, given by the engine that
 * owns the base (this folder names no engine's table): tables the stations
 * never write, and tables they write only with full access in the base's
 * rights word, or that every logged-on station reads whatever its rights
 * (a base without a rights word of its own). A table not listed follows the
 * rights word alone; the engine's own cursors are local and never asked.
 */
enum : uint8_t {
    KELDACM_WRITE_NEVER = 1,   // written by the engine alone
    KELDACM_WRITE_FULL = 2,    // settings: full access only
    KELDACM_READ_ONLY = 3,     // every logged-on station reads it, the engine alone writes it
};
struct KELDACM_TABLE_WRITE {
    uint32_t table;   // 0 ends the list
    uint8_t rule;     // KELDACM_WRITE_*
};
struct KELDACM_BASE_RULE {
    uint32_t base;
    const KELDACM_TABLE_WRITE *tables;
};
// The rule of its base (a later one replaces it); 0 when there is no room.
int32_t KELDACM_DB_RULE_REGISTER(const KELDACM_BASE_RULE *rule);
// The rules registered, null-ended; kept as the process started (tests).
constexpr uint32_t KELDACM_DB_RULES_MAX = 8;
extern const KELDACM_BASE_RULE *gKELDACM_DB_RULES[KELDACM_DB_RULES_MAX + 1];

// 1 when the pipe may send the bus message of that type (a KELDACM_MSG_*):
// requests and events from a logged-on pipe; module announcements and the
// answers to requests for announced modules from a proved user only, for
// a station that serves a module is an engine that logged on with its
// password. Events are relayed to a pipe that may send them.
int32_t KELDACM_BUS_ADMIT(uint32_t pipe, uint32_t type);
// 1 when the pipe may raise the event: logged on, the code listed, and the
// station's application serving the module that raises it (quitting every
// station is the Administrator's alone). A refusal is logged.
int32_t KELDACM_EVENT_ADMIT(uint32_t pipe, uint32_t code);
// An admitted event as the server relays and delivers it (payload of size
// bytes, in the other byte order when foreign): a script trigger (3329)
// names the pipe's registered client and its proved user and that user's
// name, whatever the station wrote there. 0 when it cannot be stamped
// (shorter than its header), and it goes nowhere.
int32_t KELDACM_EVENT_STAMP(uint32_t pipe, uint32_t code, uint8_t *payload, uint32_t size, int32_t foreign);
