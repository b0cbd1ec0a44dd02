/*
 * acmauth.h -- the logon proof: salted keys of users' passwords and the
 * challenge-response that checks a password without sending it.
 *
 * A password is stretched with Argon2id over a per-user salt into the
 * salted password P; from it come the client key C = HMAC(P, "Client
 * Key"), the stored key S = SHA-256(C) and the server key K = HMAC(P,
 * "Server Key"). The server keeps only S and K. A logon binds both nonces,
 * the name and the salt into the exchange digest A; the station proves C
 * by sending C xor HMAC(S, A), the server answers HMAC(K, A), which the
 * station checks in turn.
 *
 * Key file "ACM Keys" (mode 0600, in the access manager's folder), where
 * an earlier version kept the keys; the engine takes it into the access
 * base's key table once (acmkeys.h): 'AKEY', u32 version 1, u32 count,
 * then count records of 156 bytes, big-endian:
 *   0 user id, 4 user name (64, length-prefixed), 68 salt (16), 84 work
 *   limit, 88 memory limit in KiB, 92 stored key (32), 124 server key (32).
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/acmrec.h"

constexpr uint32_t KELDACM_KEYS_MAGIC = 0x414B4559;   // 'AKEY'
constexpr uint32_t KELDACM_KEYS_VERSION = 1;
// Limits a station accepts from a server before stretching a password.
constexpr uint32_t KELDACM_AUTH_OPS_MAX = 10;
constexpr uint32_t KELDACM_AUTH_MEM_MAX_KIB = 1u << 20;   // 1 GiB

struct KELDACM_KEY {
    uint32_t userId;
    uint8_t name[64];
    uint8_t salt[KELDACM_SALT_SIZE];
    uint32_t opsLimit;
    uint32_t memLimitKiB;
    uint8_t storedKey[KELDACM_KEY_SIZE];
    uint8_t serverKey[KELDACM_KEY_SIZE];
};
static_assert(sizeof(KELDACM_KEY) == 156 && offsetof(KELDACM_KEY, salt) == 68 &&
              offsetof(KELDACM_KEY, storedKey) == 92 && offsetof(KELDACM_KEY, serverKey) == 124);
void KELDACM_KEY_SWIXEL(KELDACM_KEY *k);

// libsodium ready; 0 when it cannot start (reported).
int32_t KELDACM_AUTH_INIT(void);
void KELDACM_AUTH_RANDOM(void *out, size_t size);
// The default work and memory limits of new keys.
void KELDACM_AUTH_DEFAULT_LIMITS(uint32_t *ops, uint32_t *memKiB);

// The client, stored and server keys of a password; 0 when the password
// is empty, the limits are out of bounds or memory fails.
int32_t KELDACM_AUTH_DERIVE(const uint8_t *password, const uint8_t salt[KELDACM_SALT_SIZE], uint32_t ops,
                            uint32_t memKiB, uint8_t clientKey[KELDACM_KEY_SIZE], uint8_t storedKey[KELDACM_KEY_SIZE],
                            uint8_t serverKey[KELDACM_KEY_SIZE]);
// A new key record with a fresh salt; 0 as above.
int32_t KELDACM_AUTH_MAKE_KEY(KELDACM_KEY *k, uint32_t userId, const uint8_t *name, const uint8_t *password);
// The exchange digest of name, nonces and salt.
void KELDACM_AUTH_DIGEST(const uint8_t *name, const uint8_t clientNonce[KELDACM_NONCE_SIZE],
                         const uint8_t serverNonce[KELDACM_NONCE_SIZE], const uint8_t salt[KELDACM_SALT_SIZE],
                         uint8_t digest[KELDACM_KEY_SIZE]);
void KELDACM_AUTH_CLIENT_PROOF(const uint8_t clientKey[KELDACM_KEY_SIZE], const uint8_t storedKey[KELDACM_KEY_SIZE],
                               const uint8_t digest[KELDACM_KEY_SIZE], uint8_t proof[KELDACM_KEY_SIZE]);
// 1 when the proof shows the client key of that stored key (constant time).
int32_t KELDACM_AUTH_CHECK_PROOF(const uint8_t storedKey[KELDACM_KEY_SIZE], const uint8_t digest[KELDACM_KEY_SIZE],
                                 const uint8_t proof[KELDACM_KEY_SIZE]);
void KELDACM_AUTH_SERVER_SIGNATURE(const uint8_t serverKey[KELDACM_KEY_SIZE], const uint8_t digest[KELDACM_KEY_SIZE],
                                   uint8_t signature[KELDACM_KEY_SIZE]);
// A salt for a name nobody has, the same for the same name while the
// process runs, so that a stranger's challenge looks like a user's.
void KELDACM_AUTH_DECOY_SALT(const uint8_t *name, uint8_t salt[KELDACM_SALT_SIZE]);
// A random password of printable characters without look-alikes.
std::string KELDACM_AUTH_NEW_PASSWORD(size_t length);

// The key store file: 1 read (a missing file gives no keys and 1), 0 when
// it is damaged (reported); writing replaces it whole with mode 0600.
int32_t KELDACM_KEYS_READ(const std::string &path, std::vector<KELDACM_KEY> *keys);
int32_t KELDACM_KEYS_WRITE(const std::string &path, const std::vector<KELDACM_KEY> &keys);
