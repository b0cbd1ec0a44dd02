/*
 * fsxchg.h -- FSExchangeObjectsCompat: two files exchange their contents
 * and stay where they are named; and the unique names it works with.
 *
 * Where the file system exchanges two names at once (renameat2 with
 * RENAME_EXCHANGE) that is the exchange. Elsewhere it is built from steps,
 * each undone in reverse when a later one fails, so that a failure leaves
 * both files under their own names:
 *   1. both take a name that neither folder holds;
 *   2. files in two folders change folders;
 *   3. each takes the other's Finder information, permissions and dates,
 *      so those stay with the name;
 *   4. each takes the other's first name.
 * Either way each resource companion ("._name", adouble.h) goes with its
 * file's contents.
 *
 * Results are the platform's error codes: PFS_ERR_NOT_FILE when either is
 * a folder, PFS_ERR_DIFF_VOLUME across file systems, PFS_ERR_PARAM for an
 * empty path; nothing is renamed then. Any thread; the two files must not
 * change meanwhile.
 */
#pragma once
#include <cstdint>
#include <string>

// The built exchange's steps, for tests that make one fail.
enum : uint32_t {
    PFS_XCHG_STEP_RENAME_SOURCE = 1,
    PFS_XCHG_STEP_RENAME_DEST = 2,
    PFS_XCHG_STEP_MOVE_SOURCE = 3,
    PFS_XCHG_STEP_MOVE_DEST = 4,
    PFS_XCHG_STEP_METADATA = 5,
    PFS_XCHG_STEP_NAME_SOURCE = 6,
    PFS_XCHG_STEP_NAME_DEST = 7,
};
struct PFS_XCHG_HANDLERS {
    // Tests: a nonzero answer fails that step with it before it is taken.
    int16_t (*fault)(uint32_t step);
    // Tests: true skips the file system's own exchange.
    bool noAtomic;
};
extern PFS_XCHG_HANDLERS gPFS_XCHG_HANDLERS;

// A volume's parameters: the block's version (3), its attributes (none
// here) and its extended attributes, bit 3 set where the file system
// exchanges two names at once.
struct PFS_VOL_PARMS {
    int16_t version;
    uint32_t attributes;
    uint32_t extendedAttributes;
};
enum : uint32_t { PFS_VOL_EXT_EXCHANGE = 0x8 };
constexpr int16_t PFS_VOL_PARMS_VERSION = 3;
// At most size bytes of the block into *buffer, how many into *actual:
// 0, PFS_ERR_PARAM without buffer or actual, or PFS_VOLUME_GET's error.
int16_t FSGetVolParms(int16_t vRefNum, uint32_t size, PFS_VOL_PARMS *buffer, uint32_t *actual);

int16_t FSExchangeObjectsCompat(const std::string &source, const std::string &dest);

// A name (8 upper-case hexadecimal digits of *seed) that neither folder
// holds; *seed is advanced past it. 0, or the error that stopped the
// search (the seed then stays).
int16_t GenerateUniqueHFSUniStr(uint32_t *seed, const std::string &folder1, const std::string &folder2,
                                std::string *name);
