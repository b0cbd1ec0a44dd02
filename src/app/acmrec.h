/*
 * acmrec.h -- the records and message codes of the access-manager
 * protocol between a station and the access-manager server.
 *
 * Every record is native in memory and big-endian on the wire; each
 * crosses its converter (its own inverse) on the way in and out.
 *
 * Station settings (KELDACM_SETTINGS, 196 bytes; also a group's
 * "Settings" field):
 *   OFFSET SIZE DESCRIPTION
 *   0      4    registration answer: the new application id
 *   4      20   five user-interface option masks
 *   24     4    reserved
 *   28     40   ten property-column ids (0: empty slot)
 *   68     20   reserved
 *   88     32   date format, length-prefixed, 1 to 31 characters
 *   120    12   three option words
 *   132    4    automatic log-off after so many minutes; 0 never
 *   136    4    reserved
 *   140    4    a value taken from the first group that has it
 *   144    48   reserved
 *   192    4    registration answer: 42 when accepted
 *
 * Application information (KELDACM_APPL_INFO, 140 bytes, message 3301):
 *   12 name (64, length-prefixed), 76 IPv4 address text (36), 112 IPv4
 *   address, 128 module mask, 136 u16 TCP port of the station's server.
 *
 * Client information (KELDACM_CLIENT_INFO, 1576 bytes, message 3303):
 *   0 user name (64), 64 user id, 68 location id, 72 machine name (64),
 *   136 application name (64), 200 rights block (54 words), 416 eight
 *   module connection slots (handles of ours), 448 client id, 452 server
 *   address (stored form), 908 cache folder (522, opaque here), 1432
 *   language, 1436 client preferences (136, opaque), 1572 group count.
 *
 * Logon exchange (our own codes; neither password nor its hash crosses):
 *   3314 station: user name (64), client nonce (32)
 *   3315 server:  salt (16), server nonce (32), work limit, memory limit
 *   3316 station: client proof (32)
 *   3317 server:  user id (0 refused), reserved, server signature (32)
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/byteorder.h"

// Message types on the access-manager connection.
enum : uint32_t {
    KELDACM_MSG_APPL_REGISTER = 3301,
    KELDACM_MSG_APPL_ANSWER = 3302,
    KELDACM_MSG_CLIENT_REGISTER = 3303,
    KELDACM_MSG_CLIENT_ANSWER = 3304,
    KELDACM_MSG_CLIENT_UNREGISTER = 3305,
    KELDACM_MSG_IMC_SEND = 3306,
    KELDACM_MSG_IMC_RETURN = 3307,
    KELDACM_MSG_IMC_REPLY = 3308,
    KELDACM_MSG_EVENT = 3309,
    KELDACM_MSG_MODULE_ANNOUNCE = 3310,
    KELDACM_MSG_REMOTE_REQUEST = 3311,
    KELDACM_MSG_REMOTE_REPLY = 3312,
    KELDACM_MSG_DROPPED = 3313,
    KELDACM_MSG_AUTH_START = 3314,
    KELDACM_MSG_AUTH_CHALLENGE = 3315,
    KELDACM_MSG_AUTH_PROOF = 3316,
    KELDACM_MSG_AUTH_RESULT = 3317,
    KELDACM_MSG_SLAVE_REGISTER = 3318,   // u32 0: this pipe's logon is a slave's
    KELDACM_MSG_SLAVE_ANSWER = 3319,     // u32: 1 admitted as a slave, 0 refused
    KELDACM_MSG_CONT_FILE = 101,
    KELDACM_MSG_CONT_FILE_ANSWER = 103,
    KELDACM_MSG_CONT_FILE_EXT = 104,
};

enum : uint32_t {
    KELDACM_ACCEPTED = 42,             // settings word at 192 of an accepted registration
    KELDACM_CONT_FILE_ANSWER = 1234,   // what 103 carries
    KELDACM_CONT_FILE_SIZE = 208,
    KELDACM_CONT_FILE_EXT_SIZE = 484,
    KELDACM_CONT_FILE_EXT_SIZE2 = 488,
    KELDACM_CONT_FILE_NAME = 0,         // 101: the file's name
    KELDACM_CONT_FILE_CONTAINER = 68,   // both: the container's name
    KELDACM_CONT_FILE_EXT_NAME = 216,   // 104: the file's name
    KELDACM_STRINGS = 3302,            // string list of the access manager
    KELDACM_STR_REFUSED = 4,
    KELDACM_STR_NO_LOCATION = 17,
    KELDACM_STR_NO_ADDRESS = 18,
    KELDACM_STR_LOST = 19,
};

// User ids with a meaning of their own.
enum : uint32_t {
    KELDACM_USER_NONE = 0,
    KELDACM_USER_ADMIN = 1,
    KELDACM_USER_GUEST = 2,
};

constexpr uint32_t KELDACM_RIGHTS_WORDS = 54;
constexpr uint32_t KELDACM_RIGHTS_ADMIN_WORD = 11;      // carries 0x200 for user 1 only
constexpr uint32_t KELDACM_RIGHTS_ADMIN_BIT = 0x200;
// Words of the rights block, one per area of the system; each holds a mask
// of NTM_ACCESS_* bits.
enum : uint32_t {
    KELDACM_RIGHTS_CLIPS = 0,         // the content base, but for the areas below
    KELDACM_RIGHTS_CONTAINERS = 1,
    KELDACM_RIGHTS_MATERIALS = 2,
    KELDACM_RIGHTS_RESOURCES = 3,     // the resource base
    KELDACM_RIGHTS_EVENTS = 4,        // the event base
    KELDACM_RIGHTS_BATCH = 5,         // the batch base
    KELDACM_RIGHTS_HARDWARE = 6,      // the hardware base
    KELDACM_RIGHTS_PROCESS = 7,       // the process and render base
    KELDACM_RIGHTS_TRANSFERS = 8,     // the file transfer base
    KELDACM_RIGHTS_GENERAL = KELDACM_RIGHTS_ADMIN_WORD,   // configuration and the accounts
    KELDACM_RIGHTS_PLAYLISTS = 15,
    KELDACM_RIGHTS_PROJECTS = 16,
    // Not an area: how the user sees material. 0x8 withholds full
    // materials (proxies are browsed), 0x800 withholds proxies.
    KELDACM_RIGHTS_BROWSE = 51,
};
constexpr uint32_t KELDACM_NAME_SIZE = 64;              // length-prefixed, 63 characters

struct KELDACM_SETTINGS {
    uint32_t applId;
    uint32_t uiMasks[5];
    uint32_t reserved24;
    uint32_t propColumns[10];
    uint8_t reserved68[20];
    uint8_t dateFormat[32];
    uint32_t options[3];          // offsets 120, 124, 128
    uint32_t logoffMinutes;
    uint32_t reserved136;
    uint32_t groupValue;
    uint8_t reserved144[48];
    uint32_t accepted;
};
static_assert(sizeof(KELDACM_SETTINGS) == 196 && offsetof(KELDACM_SETTINGS, propColumns) == 28 &&
              offsetof(KELDACM_SETTINGS, dateFormat) == 88 && offsetof(KELDACM_SETTINGS, logoffMinutes) == 132 &&
              offsetof(KELDACM_SETTINGS, groupValue) == 140 && offsetof(KELDACM_SETTINGS, accepted) == 192);

struct KELDACM_APPL_INFO {
    uint8_t zero0[12];
    uint8_t name[64];
    uint8_t ipText[36];
    uint32_t ip;
    uint8_t zero116[12];
    uint32_t mask;
    uint32_t zero132;
    uint16_t port;
    uint16_t zero138;
};
static_assert(sizeof(KELDACM_APPL_INFO) == 140 && offsetof(KELDACM_APPL_INFO, ip) == 112 &&
              offsetof(KELDACM_APPL_INFO, mask) == 128 && offsetof(KELDACM_APPL_INFO, port) == 136);

// Module connection slots of the client information and the context.
enum : uint32_t {
    KELDACM_CONN_CONTENT, KELDACM_CONN_EVENT, KELDACM_CONN_ACCESS, KELDACM_CONN_UNUSED,
    KELDACM_CONN_HARDWARE, KELDACM_CONN_RESOURCE, KELDACM_CONN_BATCH, KELDACM_CONN_RENDER,
    KELDACM_CONN_COUNT,
};

struct KELDACM_CLIENT_INFO {
    uint8_t userName[64];
    uint32_t userId;
    uint32_t locationId;          // 0xFFFFFFFF counts as none
    uint8_t machine[64];
    uint8_t appName[64];
    uint32_t rights[KELDACM_RIGHTS_WORDS];
    uint32_t conn[KELDACM_CONN_COUNT];   // client handles; 0 local
    uint32_t clientId;
    uint8_t serverAdr[456];
    uint8_t cacheFolder[522];
    uint16_t zero1430;
    uint32_t language;
    uint8_t prefs[136];
    uint32_t groupCount;
};
static_assert(sizeof(KELDACM_CLIENT_INFO) == 1576 && offsetof(KELDACM_CLIENT_INFO, rights) == 200 &&
              offsetof(KELDACM_CLIENT_INFO, conn) == 416 && offsetof(KELDACM_CLIENT_INFO, clientId) == 448 &&
              offsetof(KELDACM_CLIENT_INFO, serverAdr) == 452 && offsetof(KELDACM_CLIENT_INFO, language) == 1432 &&
              offsetof(KELDACM_CLIENT_INFO, groupCount) == 1572);

constexpr uint32_t KELDACM_NONCE_SIZE = 32;
constexpr uint32_t KELDACM_SALT_SIZE = 16;
constexpr uint32_t KELDACM_KEY_SIZE = 32;

struct KELDACM_AUTH_START {
    uint8_t name[64];
    uint8_t clientNonce[KELDACM_NONCE_SIZE];
};
static_assert(sizeof(KELDACM_AUTH_START) == 96);

struct KELDACM_AUTH_CHALLENGE {
    uint8_t salt[KELDACM_SALT_SIZE];
    uint8_t serverNonce[KELDACM_NONCE_SIZE];
    uint32_t opsLimit;
    uint32_t memLimitKiB;
};
static_assert(sizeof(KELDACM_AUTH_CHALLENGE) == 56);

struct KELDACM_AUTH_PROOF {
    uint8_t proof[KELDACM_KEY_SIZE];
};
static_assert(sizeof(KELDACM_AUTH_PROOF) == 32);

struct KELDACM_AUTH_RESULT {
    uint32_t userId;
    uint32_t reserved;
    uint8_t serverSignature[KELDACM_KEY_SIZE];
};
static_assert(sizeof(KELDACM_AUTH_RESULT) == 40);

// One field between host and big-endian order, in place.
template <class T> inline void KELDACM_SWAP(T &v) { v = CORE_BE(v); }

// Host <-> big-endian, in place; each its own inverse.
void KELDACM_SETTINGS_SWIXEL(KELDACM_SETTINGS *s);
void KELDACM_APPL_INFO_SWIXEL(KELDACM_APPL_INFO *a);
void KELDACM_CLIENT_INFO_SWIXEL(KELDACM_CLIENT_INFO *c);
void KELDACM_AUTH_CHALLENGE_SWIXEL(KELDACM_AUTH_CHALLENGE *c);
void KELDACM_AUTH_RESULT_SWIXEL(KELDACM_AUTH_RESULT *r);
