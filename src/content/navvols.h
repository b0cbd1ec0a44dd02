/*
 * navvols.h -- the removable volumes as the content navigator shows them:
 * the archive libraries, libraries and tape machines of the resource base
 * with the containers mounted in them (the hardware base's MOUN rows).
 *
 * The model is plain data, built and updated here without a window; the
 * navigator's tree mirrors it. KELDCOM_VOLS_BUILD makes the tree from the
 * devices and libraries; KELDCOM_VOLS_APPLY_MOUNTS brings the mount
 * states up to the MOUN rows, each time the mounted cursor completes.
 *
 * A device's setup (its DATA block) is a record of 2000 bytes, big-endian:
 *   OFFSET  SIZE  DESCRIPTION
 *   572     4     source number of the tape machine
 *   576     1     non-zero: a tape machine (needs a mounted container)
 *   580     4     the archive library it belongs to (0 none)
 *   584     64    the library it serves, length-prefixed (at most 63)
 * A block is read only within its own size: a field that the block does
 * not hold whole counts as absent, a name longer than its field as empty.
 *
 * Invariants:
 *  (1) roots appear once each, in the order of first need;
 *  (2) 'alib' and 'libr' items hold no 'alib', 'libr' or root children;
 *  (3) a 'cont' item stands only under an 'alib' or a 'libr' item.
 */
#pragma once
#include <cstdint>
#include <vector>

#include "core/types.h"

// Item kinds.
enum : uint32_t {
    KELDCOM_VOL_ROOT_ARCHIVES = CP_FOURCC("ralb"),
    KELDCOM_VOL_ARCHIVE = CP_FOURCC("alib"),
    KELDCOM_VOL_ROOT_LIBRARIES = CP_FOURCC("rlbr"),
    KELDCOM_VOL_LIBRARY = CP_FOURCC("libr"),
    KELDCOM_VOL_ROOT_MACHINES = CP_FOURCC("rvtr"),
    KELDCOM_VOL_MACHINE = CP_FOURCC("vtr "),
    KELDCOM_VOL_CONTAINER = CP_FOURCC("cont"),
};

// Device kinds (DEVI KIND) the tree lists.
constexpr uint16_t KELDCOM_VOL_DEVICE_MACHINE = 4;
constexpr uint16_t KELDCOM_VOL_DEVICE_ARCHIVE = 5;

// Offsets in a device's setup.
enum : uint32_t {
    KELDCOM_VOL_SETUP_SOURCE = 572,
    KELDCOM_VOL_SETUP_TAPE = 576,
    KELDCOM_VOL_SETUP_ARCHIVE = 580,
    KELDCOM_VOL_SETUP_LIBRARY = 584,
    KELDCOM_VOL_SETUP_LIBRARY_FIELD = 64,
    KELDCOM_VOL_SETUP_SIZE = 2000,   // read at most
};

constexpr uint32_t KELDCOM_VOL_NAME_SIZE = 64;   // length-prefixed, at most 63 characters

// What a tape machine's setup says.
struct KELDCOM_VOL_MACHINE_SETUP {
    uint8_t tape;                          // byte 576
    uint32_t archive;                      // word 580
    uint32_t source;                       // word 572, read when archive is set
    uint8_t library[KELDCOM_VOL_NAME_SIZE];// string 584, read when archive is set
};

// The setup of data (size bytes, null for none): 1 when it marks a tape
// machine; out filled (zero where absent) in every case.
int32_t KELDCOM_VOL_MACHINE_READ(const uint8_t *data, uint32_t size, KELDCOM_VOL_MACHINE_SETUP *out);

// A device of 'KLDR' 'DEVI', a library of 'LIBR', a MOUN row.
struct KELDCOM_VOL_DEVICE {
    uint32_t id;
    uint8_t name[KELDCOM_VOL_NAME_SIZE];   // DEVE
    uint16_t kind;
    std::vector<uint8_t> setup;            // DATA, as read
};
struct KELDCOM_VOL_LIBRARY_ROW {
    uint32_t id;
    uint8_t name[KELDCOM_VOL_NAME_SIZE];
};
struct KELDCOM_VOL_MOUNT {
    uint32_t device;                       // DEVI, 0 none
    uint32_t library;                      // LIBR, 0 none
    uint32_t container;                    // MCON
    uint8_t containerName[KELDCOM_VOL_NAME_SIZE];
    uint8_t busy;                          // BOOL
    uint32_t source;                       // SRCE
};

struct KELDCOM_VOL_ITEM {
    uint32_t kind;
    uint8_t name[KELDCOM_VOL_NAME_SIZE];
    uint32_t id;
    uint8_t second[KELDCOM_VOL_NAME_SIZE];       // the library a tape machine serves
    uint8_t mountedName[KELDCOM_VOL_NAME_SIZE];
    uint32_t mountedId;
    uint32_t source;
    uint8_t busy;
    std::vector<KELDCOM_VOL_ITEM> children;
};

struct KELDCOM_VOL_TREE {
    std::vector<KELDCOM_VOL_ITEM> roots;         // invariant (1)
};

// Titles of the three roots (length-prefixed), by root kind.
struct KELDCOM_VOL_TITLES {
    const uint8_t *archives, *machines, *libraries;
};

// The tree of devices (sorted by name here) and libraries, without
// mount states.
void KELDCOM_VOLS_BUILD(KELDCOM_VOL_TREE *tree, std::vector<KELDCOM_VOL_DEVICE> devices,
                        const std::vector<KELDCOM_VOL_LIBRARY_ROW> &libraries, const KELDCOM_VOL_TITLES &titles);
// The mount states after the MOUN rows: gone mounts cleared, containers
// of an archive library that left removed, then every row applied.
void KELDCOM_VOLS_APPLY_MOUNTS(KELDCOM_VOL_TREE *tree, const std::vector<KELDCOM_VOL_MOUNT> &mounts);

// The root of a kind, or null.
KELDCOM_VOL_ITEM *KELDCOM_VOLS_ROOT(KELDCOM_VOL_TREE *tree, uint32_t kind);
