/*
 * acmauth.cpp -- salted keys, the logon proof and the key store file.
 */
#include "app/acmauth.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "core/byteorder.h"
#include "core/message.h"

// Turns a password into the keys a server can keep, runs both sides of the logon proof over them,
// and stores key records in a file. KELDACM_AUTH_DERIVE is the root: KELDACM_AUTH_MAKE_KEY calls
// it to fill a record, and the proving side needs it for its client key. A logon then feeds one
// digest to CLIENT_PROOF on one side and to CHECK_PROOF and SERVER_SIGNATURE on the other, so both
// must hash the same bytes in KELDACM_AUTH_DIGEST. The random and decoy functions start libsodium
// themselves through KELDACM_AUTH_INIT.
static const char kLocation[] = "KELD ACM";

namespace {
// Random key of this run for the decoy salts.
uint8_t sDecoyKey[crypto_auth_hmacsha256_KEYBYTES];
bool sReady;

void hmac(const uint8_t key[KELDACM_KEY_SIZE], const void *data, size_t size, uint8_t out[KELDACM_KEY_SIZE])
{
    crypto_auth_hmacsha256(out, static_cast<const unsigned char *>(data), size, key);
}
}  // namespace

// Swaps just the three number fields; name, salt and keys are byte strings. The same call takes a
// record from host order to file order and back.
void KELDACM_KEY_SWIXEL(KELDACM_KEY *k)
{
    if (!k) return;
    KELDACM_SWAP(k->userId);
    KELDACM_SWAP(k->opsLimit);
    KELDACM_SWAP(k->memLimitKiB);
}

int32_t KELDACM_AUTH_INIT(void)
{
    if (sReady) return 1;
    if (sodium_init() < 0) {
        CP_CORE_ERRORC("The cryptography library does not start", -1, kLocation);
        return 0;
    }
    // Drawn once for the process: a second draw would change the decoy salts in mid-run, which is
    // what sReady prevents.
    randombytes_buf(sDecoyKey, sizeof sDecoyKey);
    sReady = true;
    return 1;
}

void KELDACM_AUTH_RANDOM(void *out, size_t size)
{
    KELDACM_AUTH_INIT();
    randombytes_buf(out, size);
}

void KELDACM_AUTH_DEFAULT_LIMITS(uint32_t *ops, uint32_t *memKiB)
{
    if (ops) *ops = crypto_pwhash_OPSLIMIT_INTERACTIVE;
    if (memKiB) *memKiB = uint32_t(crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024);
}

int32_t KELDACM_AUTH_DERIVE(const uint8_t *password, const uint8_t salt[KELDACM_SALT_SIZE], uint32_t ops,
                            uint32_t memKiB, uint8_t clientKey[KELDACM_KEY_SIZE], uint8_t storedKey[KELDACM_KEY_SIZE],
                            uint8_t serverKey[KELDACM_KEY_SIZE])
{
    // An empty password never logs on.
    if (!password || !password[0] || !KELDACM_AUTH_INIT()) return 0;
    if (ops < crypto_pwhash_OPSLIMIT_MIN || ops > KELDACM_AUTH_OPS_MAX) return 0;
    const size_t mem = size_t(memKiB) * 1024;
    // The lower bound is 8 KiB: 7 gives 7168 bytes and is refused, 8 gives 8192 and passes. The
    // upper bound tests memKiB itself, so a product that wrapped in a 32-bit size_t does not get
    // through.
    if (mem < crypto_pwhash_MEMLIMIT_MIN || memKiB > KELDACM_AUTH_MEM_MAX_KIB) return 0;
    uint8_t salted[KELDACM_KEY_SIZE];
    // The length byte password[0] gives the size, so the text needs no closing zero. The same salt
    // and limits are needed to reach the same keys again, which is why a key record carries its
    // own limits.
    if (crypto_pwhash(salted, sizeof salted, reinterpret_cast<const char *>(password + 1), password[0], salt, ops, mem,
                      crypto_pwhash_ALG_ARGON2ID13) != 0) {
        CP_CORE_ERRORC("Out of memory for the password key", -108, kLocation);
        return 0;
    }
    uint8_t client[KELDACM_KEY_SIZE];
    hmac(salted, "Client Key", 10, client);
    if (storedKey) crypto_hash_sha256(storedKey, client, sizeof client);
    if (serverKey) hmac(salted, "Server Key", 10, serverKey);
    if (clientKey) memcpy(clientKey, client, sizeof client);
    sodium_memzero(salted, sizeof salted);
    sodium_memzero(client, sizeof client);
    return 1;
}

int32_t KELDACM_AUTH_MAKE_KEY(KELDACM_KEY *k, uint32_t userId, const uint8_t *name, const uint8_t *password)
{
    if (!k || !name) return 0;
    memset(k, 0, sizeof *k);
    k->userId = userId;
    const uint8_t n = name[0] < KELDACM_NAME_SIZE - 1 ? name[0] : uint8_t(KELDACM_NAME_SIZE - 1);
    k->name[0] = n;
    memcpy(k->name + 1, name + 1, n);
    KELDACM_AUTH_RANDOM(k->salt, sizeof k->salt);
    KELDACM_AUTH_DEFAULT_LIMITS(&k->opsLimit, &k->memLimitKiB);
    return KELDACM_AUTH_DERIVE(password, k->salt, k->opsLimit, k->memLimitKiB, nullptr, k->storedKey, k->serverKey);
}

void KELDACM_AUTH_DIGEST(const uint8_t *name, const uint8_t clientNonce[KELDACM_NONCE_SIZE],
                         const uint8_t serverNonce[KELDACM_NONCE_SIZE], const uint8_t salt[KELDACM_SALT_SIZE],
                         uint8_t digest[KELDACM_KEY_SIZE])
{
    crypto_hash_sha256_state s;
    crypto_hash_sha256_init(&s);
    const uint8_t n = name ? name[0] : 0;
    // The length byte goes in first: the name "ab" feeds 2, 'a', 'b', so the end of the name is
    // fixed before the nonces follow. A null name counts as empty and feeds one zero byte.
    crypto_hash_sha256_update(&s, &n, 1);
    if (n) crypto_hash_sha256_update(&s, name + 1, n);
    crypto_hash_sha256_update(&s, clientNonce, KELDACM_NONCE_SIZE);
    crypto_hash_sha256_update(&s, serverNonce, KELDACM_NONCE_SIZE);
    crypto_hash_sha256_update(&s, salt, KELDACM_SALT_SIZE);
    crypto_hash_sha256_final(&s, digest);
}

void KELDACM_AUTH_CLIENT_PROOF(const uint8_t clientKey[KELDACM_KEY_SIZE], const uint8_t storedKey[KELDACM_KEY_SIZE],
                               const uint8_t digest[KELDACM_KEY_SIZE], uint8_t proof[KELDACM_KEY_SIZE])
{
    uint8_t sig[KELDACM_KEY_SIZE];
    hmac(storedKey, digest, KELDACM_KEY_SIZE, sig);
    for (uint32_t i = 0; i < KELDACM_KEY_SIZE; i++) proof[i] = uint8_t(clientKey[i] ^ sig[i]);
}

int32_t KELDACM_AUTH_CHECK_PROOF(const uint8_t storedKey[KELDACM_KEY_SIZE], const uint8_t digest[KELDACM_KEY_SIZE],
                                 const uint8_t proof[KELDACM_KEY_SIZE])
{
    uint8_t sig[KELDACM_KEY_SIZE], client[KELDACM_KEY_SIZE], stored[KELDACM_KEY_SIZE];
    hmac(storedKey, digest, KELDACM_KEY_SIZE, sig);
    // Xor undoes itself: with the same stored key and digest, sig equals the one the proof was
    // made with, and proof ^ sig is the client key again. Its hash must then give the stored key.
    for (uint32_t i = 0; i < KELDACM_KEY_SIZE; i++) client[i] = uint8_t(proof[i] ^ sig[i]);
    crypto_hash_sha256(stored, client, sizeof client);
    return sodium_memcmp(stored, storedKey, KELDACM_KEY_SIZE) == 0 ? 1 : 0;
}

void KELDACM_AUTH_SERVER_SIGNATURE(const uint8_t serverKey[KELDACM_KEY_SIZE], const uint8_t digest[KELDACM_KEY_SIZE],
                                   uint8_t signature[KELDACM_KEY_SIZE])
{
    hmac(serverKey, digest, KELDACM_KEY_SIZE, signature);
}

void KELDACM_AUTH_DECOY_SALT(const uint8_t *name, uint8_t salt[KELDACM_SALT_SIZE])
{
    KELDACM_AUTH_INIT();
    uint8_t mac[KELDACM_KEY_SIZE];
    // One key for the whole run makes the salt repeat for a repeated name; the first
    // KELDACM_SALT_SIZE bytes of the MAC are taken.
    hmac(sDecoyKey, name ? name + 1 : nullptr, name ? name[0] : 0, mac);
    memcpy(salt, mac, KELDACM_SALT_SIZE);
}

std::string KELDACM_AUTH_NEW_PASSWORD(size_t length)
{
    static const char kAlphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    KELDACM_AUTH_INIT();
    // The alphabet has 55 characters (23 small, 24 capital, 8 digits); sizeof counts the closing
    // zero too, hence the - 1. randombytes_uniform avoids the bias a plain modulo would bring.
    for (size_t i = 0; i < length; i++) out += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    return out;
}

/* ---- the key store ------------------------------------------------------------------ */

int32_t KELDACM_KEYS_READ(const std::string &path, std::vector<KELDACM_KEY> *keys)
{
    keys->clear();
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return 1;
    uint8_t head[12];
    bool ok = fread(head, 1, sizeof head, f) == sizeof head && CORE_GET_BE32(head) == KELDACM_KEYS_MAGIC &&
              CORE_GET_BE32(head + 4) == KELDACM_KEYS_VERSION;
    const uint32_t count = ok ? CORE_GET_BE32(head + 8) : 0;
    // The count is checked against what the file holds before anything is made.
    struct stat st;
    // Two records must make a file of exactly 12 + 2 * 156 = 324 bytes; the 64-bit sum cannot
    // overflow for a 32-bit count.
    if (ok && (fstat(fileno(f), &st) != 0 || uint64_t(st.st_size) != sizeof head + uint64_t(count) * sizeof(KELDACM_KEY)))
        ok = false;
    for (uint32_t i = 0; ok && i < count; i++) {
        KELDACM_KEY k;
        if (fread(&k, sizeof k, 1, f) != 1) ok = false;
        KELDACM_KEY_SWIXEL(&k);
        if (k.name[0] >= KELDACM_NAME_SIZE) ok = false;
        if (ok) keys->push_back(k);
    }
    fclose(f);
    if (!ok) {
        keys->clear();
        CP_CORE_ERRORC("The key store is damaged; nobody can log on with a password", -1, path.c_str());
    }
    return ok ? 1 : 0;
}

int32_t KELDACM_KEYS_WRITE(const std::string &path, const std::vector<KELDACM_KEY> &keys)
{
    const std::string tmp = path + ".new";
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        uint8_t head[12];
        CORE_PUT_BE32(head, KELDACM_KEYS_MAGIC);
        CORE_PUT_BE32(head + 4, KELDACM_KEYS_VERSION);
        CORE_PUT_BE32(head + 8, uint32_t(keys.size()));
        std::vector<uint8_t> bytes(head, head + sizeof head);
        for (KELDACM_KEY k : keys) {
            KELDACM_KEY_SWIXEL(&k);
            const auto *p = reinterpret_cast<const uint8_t *>(&k);
            bytes.insert(bytes.end(), p, p + sizeof k);
        }
        // The mode given to open applies just to a newly made file, so fchmod also covers a
        // left-over ".new". fsync comes before the rename, so that the final name does not stand
        // for bytes not yet on disk; a short write counts as a failure.
        ok = fchmod(fd, 0600) == 0 && write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        // The rename swaps the file in one step: a reader finds the old store or the new one, not
        // a half-written one.
        ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
        if (!ok) unlink(tmp.c_str());
    }
    if (!ok) CP_CORE_ERRORC("Cannot write the key store", -1, path.c_str());
    return ok ? 1 : 0;
}
