/*
 * bamtv.h -- the playout registration commands: register (1), register
 * with export (16) and delete (5) of clips at a server of the scheduler's
 * table (SERV of 'KLDE').
 *
 * A server of kind 1 is the sibling playout product, reached through the
 * link of gKELD_APPL_BATCH.tvRemote: each clip's texts (category, artist,
 * album, memo, description) are read, its materials resolved, and the first
 * suitable material announced (1), or rendered into the server's folder
 * first (16, a render job of type 5, 4 or 1 by the proxy format). The
 * product's clip number becomes the clip's external key for the server.
 * For kinds 0, 4 and 5 the clip's thing key (THID of 'KLDC') is marked
 * dirty or made (1), or marked deleted (5); at kind 1 a delete removes the
 * clip at the product and its key.
 *
 * Objects go one at a time; a failed clip fails the command. Every log
 * line has "[2KTV]" and the object number as code. A command 16 for a
 * server of another kind fails with "Invalid Command".
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct KELDBAM_SCRIPT_RUNTIME;
struct KELDBAM_COMMAND_NODE;

// Setup fields (offsets in the command setup, big-endian).
enum : uint32_t {
    KELDBAM_TV_FILTER = 368,          // 64, container name filter
    KELDBAM_TV_CONTAINER = 888,       // 64, container name announced
    KELDBAM_TV_CHOICE = 952,          // u32 material choice
    KELDBAM_TV_CLIP_TYPE = 1020,      // i16
    KELDBAM_TV_SHORTER = 1022,        // u8
    KELDBAM_TV_FORMAT = 1024,         // u32 export file format
    KELDBAM_TV_SERVER = 1028,         // u32 SERV id
    KELDBAM_TV_FOLDER = 1032,         // 256, object address, length-prefixed
    KELDBAM_TV_BY_PROXY = 1288,       // u32
    KELDBAM_TV_PROXY = 1292,          // u32 PXYT id
    KELDBAM_TV_ID_BY_MATERIAL = 1296, // u8
    KELDBAM_TV_ID_PREFIX = 1297,      // 16, length-prefixed
    KELDBAM_TV_FLAG = 1313,           // u8
    KELDBAM_TV_COPY = 1314,           // u8
    KELDBAM_TV_COPY_COUNT = 1316,     // u16
    KELDBAM_TV_COPY_IDS = 1320,       // u32 each
    KELDBAM_TV_CATEGORY = 1720, KELDBAM_TV_ARTIST = 1724, KELDBAM_TV_ALBUM = 1728, KELDBAM_TV_MEMO = 1732,
    KELDBAM_TV_KEEP = 1736,           // u8
};
constexpr uint32_t KELDBAM_TV_COPY_MAX = 100;
enum : uint32_t {
    KELDBAM_TV_CHOICE_ANY = 0, KELDBAM_TV_CHOICE_MOVIE_CUT = 1, KELDBAM_TV_CHOICE_DV = 2, KELDBAM_TV_CHOICE_MOVIE = 3,
};
// Text limits: artist, album, category; memo; description; graphics file.
constexpr uint32_t KELDBAM_TV_TEXT_MAX = 31, KELDBAM_TV_MEMO_MAX = 63, KELDBAM_TV_DESC_MAX = 99,
                   KELDBAM_TV_GFX_MAX = 60, KELDBAM_TV_EXPORT_NAME_MAX = 59;
constexpr uint32_t KELDBAM_TV_DELETE_FLAGS = 2048;

int32_t KELDBAM_CMD_TV_REGISTER_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_TV_DELETE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);

// The text key of a thing of kind 0 or 4: "KELD.", the kind's four
// characters, "." and the id in 8 upper-case hexadecimal digits.
std::string _KELDBAM_TV_THING_KEY(uint32_t kind, uint32_t id);
// Registrations in hand (tests), and all of them dropped.
uint32_t _KELDBAM_TV_COUNT(void);
void _KELDBAM_TV_RESET(void);
