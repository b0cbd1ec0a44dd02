/*
 * acmkeys.h -- the access base's key table: the salted keys of the users'
 * passwords, which the logon exchange checks (acmauth.h).
 *
 * Table 'PKEY' ("Keys") of 'KLDA', never served to a station: one row per
 * user who has a password, its record id the user's id, field 'KEY ' the
 * 156-byte key record big-endian (acmauth.h) with its name left empty (the
 * name is the user row's 'NAME', so a renamed user keeps the key).
 *
 * 'USER'.'PASS' never holds a password: the engine's pre-insert and
 * pre-modify hooks of 'USER' hash a password arriving in a write into a
 * key and empty the field before anything is stored or echoed; a password
 * found stored there at start is hashed the same way. An empty 'PASS' in a
 * modify leaves the key as it is. A deleted user loses the key.
 *
 * The engine keeps the keys in memory too (gKELDACM_ENG->keys, with the
 * names of their users); the table is written behind the hooks' jobs, so
 * a changed password counts at once.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct KELDACM_ENG;
struct KELDACM_KEY;

constexpr uint32_t KELDACM_KEY_FIELD_ID = 0x4B455920;   // 'KEY '

// At start, on the mounted base with its default rows: the key table made
// or mounted, the hooks registered, the keys read, an older key file taken
// in, passwords found in user rows hashed, and the Administrator's first
// password made when the Administrator has no key. 1 when the keys are up.
int32_t _KELDACM_KEYS_OPEN(KELDACM_ENG *e);
// The keys in memory read again from the table: a slave's table is
// written by the mirroring, behind the engine's back.
void _KELDACM_KEYS_RELOAD(void);
// A key replaced or added, in memory and (queued) in the table.
void _KELDACM_KEY_PUT(const KELDACM_KEY *key);

// The access manager's folder (the access base with its key table, and
// its settings) kept to this user: the folder and every folder in it 0700,
// every file 0600. Symbolic links are left alone. 1 when all are so.
int32_t _KELDACM_FILES_PRIVATE(const std::string &folder);
