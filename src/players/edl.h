/*
 * edl.h -- edit decision list export: a list of clips (a batch of recorded
 * or planned takes) written as a list an outside editing system imports.
 *
 * Seven formats, each named by a four-character code and offered in a
 * format menu by index (EDL_FORMAT_BY_INDEX): two editor project trees,
 * an AVID log exchange file, an EDT list, two batch lists (versions 1.2
 * and 2.0) and a Media 100 log. EDL_EXPORT dispatches on the code.
 *
 * The text lists are built whole in memory and written through
 * FT_WRITE_FILE_REPLACE: a failed export leaves the old list (or none),
 * never a part of the new one. The file is named after the project name,
 * cut to 28 characters and made one plain name inside the destination
 * folder. Time codes are written in the current time-code format.
 *
 * Main thread only; nothing survives between calls.
 */
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/cpt.h"
#include "core/filesio.h"

// One thumbnail of an item: its time code and a 32-bit picture handle.
struct EDL_PICTURE {
    SMPTERec time;
    uint32_t picture;
};
static_assert(sizeof(EDL_PICTURE) == 8);

/*
 * EDL_ITEM, one clip of the list, 432 bytes in host order:
 *   OFFSET SIZE DESCRIPTION
 *   0      64   name, length-prefixed (63 at most)
 *   64     256  note, length-prefixed (255 at most; the DNE-1000 tree)
 *   320    64   reel, length-prefixed (63 at most)
 *   384    8    CPT start (source in)
 *   392    8    CPT end (source out, the first frame after the clip)
 *   400    4    length: hour, minute, second, frame
 *   404    4    u32 flags (EDL_ITEM_F_*: the thumbnails' mark)
 *   408    16   two EDL_PICTURE
 *   424    2    u16 picture count (only the first two are used)
 *   426    6    padding
 */
struct EDL_ITEM {
    uint8_t name[64];
    uint8_t note[256];
    uint8_t reel[64];
    CPT start;
    CPT end;
    SMPTERec length;
    uint32_t flags;
    EDL_PICTURE pictures[2];
    uint16_t pictureCount;
    uint8_t pad[6];
};
static_assert(sizeof(EDL_ITEM) == 432 && offsetof(EDL_ITEM, note) == 64 && offsetof(EDL_ITEM, reel) == 320 &&
              offsetof(EDL_ITEM, start) == 384 && offsetof(EDL_ITEM, end) == 392 &&
              offsetof(EDL_ITEM, length) == 400 && offsetof(EDL_ITEM, flags) == 404 &&
              offsetof(EDL_ITEM, pictures) == 408 && offsetof(EDL_ITEM, pictureCount) == 424);

enum : uint32_t {
    EDL_ITEM_F_MARK_A = 0x40,
    EDL_ITEM_F_MARK_B = 0x400,
};

// The format codes, in menu order 1 to 7.
enum : uint32_t {
    EDL_F_DNE1K = 0x444E4531,  // 'DNE1'
    EDL_F_DNE2K = 0x444E4532,  // 'DNE2'
    EDL_F_AVID = 0x41564944,   // 'AVID'
    EDL_F_EDT = 0x45445421,    // 'EDT!'
    EDL_F_FCP12 = 0x4663706F,  // 'Fcpo'
    EDL_F_FCP20 = 0x46637032,  // 'Fcp2'
    EDL_F_M100 = 0x4D313030,   // 'M100'
};

// (template folder path, destination path, items, count, flags, project
// name): 1 done, 0 failed. Paths are length-prefixed ":" path names; a
// destination ending in ":" names the folder, otherwise the folder of the
// file it names. The template folder and flags serve the project trees.
int32_t EDL_EXPORT(uint32_t code, const uint8_t *templatePath, const uint8_t *destPath, const EDL_ITEM *items,
                   int32_t count, uint32_t flags, const uint8_t *projectName);
// Menu index 1 to 7: the menu name (length-prefixed, into name) and the
// code; either pointer may be null. 1, or 0 for another index.
int32_t EDL_FORMAT_BY_INDEX(int32_t index, uint8_t *name, uint32_t *code);
// The menu index of a code, 0 for a code not in the table.
int32_t EDL_INDEX_BY_FORMAT(uint32_t code);

int32_t EDL_AVID_EXP(const uint8_t *templatePath, const uint8_t *destPath, const EDL_ITEM *items, int32_t count,
                     uint32_t flags, const uint8_t *projectName);
int32_t EDL_EDT_EXP(const uint8_t *templatePath, const uint8_t *destPath, const EDL_ITEM *items, int32_t count,
                    uint32_t flags, const uint8_t *projectName);
// version 0: 1.2; 1: 2.0.
int32_t EDL_FCP_EXP(const uint8_t *templatePath, const uint8_t *destPath, const EDL_ITEM *items, int32_t count,
                    uint32_t flags, const uint8_t *projectName, int32_t version);
int32_t EDL_M100_EXP(const uint8_t *templatePath, const uint8_t *destPath, const EDL_ITEM *items, int32_t count,
                     uint32_t flags, const uint8_t *projectName);

// The project trees (dne.cpp): a copy of the template folder named after
// the current time, extended with the editors' little-endian clip records
// and 80 x 60 BMP thumbnails. 1 once the tree is made, 0 when a path does
// not resolve, the new folder is missing, the count does not fit the
// trees' 16 bits, or any file of the tree failed (each reported).
int32_t EDL_DNE_1K_EXP(const uint8_t *templatePath, const uint8_t *destPath, const EDL_ITEM *items, int32_t count,
                       uint32_t flags, const uint8_t *projectName);
int32_t EDL_DNE_2K_EXP(const uint8_t *templatePath, const uint8_t *destPath, const EDL_ITEM *items, int32_t count,
                       uint32_t flags, const uint8_t *projectName);

// The burn-in flags of the trees' thumbnails (EDL_EXPORT's flags).
enum : uint32_t {
    EDL_BURN_MARK = 1,
    EDL_BURN_TIME = 2,
    EDL_BURN_REEL = 4,
};

// Draws the burn-in EDL_BURN_* of one 80 x 60 thumbnail of the item whose
// picture has the time code `time`.
struct CPGDI;
void _DNE_1K_EXP_DATA_BURN(const EDL_ITEM *item, CPGDI *gdi, uint32_t flags, SMPTERec time);

// EDL_PICTURE's 32-bit handles: the caller enters a picture (it stays the
// caller's) and puts the handle into the item; 0 for null.
struct CP_PICTURE;
uint32_t EDL_PICTURE_HANDLE(const CP_PICTURE *picture);
const CP_PICTURE *EDL_PICTURE_FROM_HANDLE(uint32_t handle);
void EDL_PICTURE_FORGET(uint32_t handle);

// The bytes of the text, then a TAB when tab is non-zero, then a CR when
// ret is non-zero. 1, or 0 when a write failed.
int32_t _EDL_FCP_EXP_WRITE_STR(FT_FILEREF *file, const uint8_t *text, int32_t tab, int32_t ret);
int32_t _EDL_M100_EXP_WRITE_STR(FT_FILEREF *file, const uint8_t *text, int32_t tab, int32_t ret);
