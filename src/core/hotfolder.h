/*
 * hotfolder.h -- CP_FS_OBJ_HOTFOLDER_: watching a folder for files dropped
 * into it.
 *
 * The caller drives the watch from its idle time: each CP_FS_OBJ_HOTFOLDER_SCAN
 * is one short step. Between passes a step drops vanished and removed
 * files, measures pending files and, once the folder has changed and a
 * second has passed since the last pass, opens a new pass; during a pass a
 * step reads as many catalog items as fit in CP_FS_OBJ_HOTFOLDER_STEP_US,
 * so a pass over a large folder is spread over several steps without
 * blocking. The callback gets:
 *   10 a file not seen before            11 the file is ready
 *   12 (flag 4) a ready file still there  13 a ready file has gone
 *   14 a pass (or a series of 12) ended, with a null item
 * and may answer 4 to 10, 11 and 12: the file is deleted and its item
 * dropped at the next step between passes.
 *
 * Ready (flag 2): the file's size is the same non-zero size 20 seconds
 * after it was measured, and it is not busy (fsobj.h); an empty file is
 * never ready. Without flag 2 a new file is ready at once.
 *
 * Main thread only; the callback runs inside the scan.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/fsobj.h"
#include "core/fsspec.h"

enum : uint32_t {
    CP_FS_OBJ_HF_STABLE = 2,    // ready only once stable
    CP_FS_OBJ_HF_PRESENCE = 4,  // code 12 for every ready file at each step between passes
};

enum : uint32_t {
    CP_FS_OBJ_HF_NEW = 10,
    CP_FS_OBJ_HF_READY = 11,
    CP_FS_OBJ_HF_PRESENT = 12,
    CP_FS_OBJ_HF_GONE = 13,
    CP_FS_OBJ_HF_PASS_END = 14,
};
constexpr uint32_t CP_FS_OBJ_HF_REMOVE = 4;   // callback answer

constexpr uint32_t CP_FS_OBJ_HOTFOLDER_STABLE_SECONDS = 20;
constexpr uint32_t CP_FS_OBJ_HOTFOLDER_STEP_US = 4000;

struct CP_FS_OBJ_HOTFOLDER_ITEM {
    CP_FSSPEC spec;      // first: the callback may take the item as a specification
    uint8_t pending;     // not reported ready yet
    uint8_t seen;        // found in the latest pass
    uint8_t remove;      // to be deleted
    uint64_t lastSize;
    uint32_t deadline;   // tick deadline of the next size check
};

// (item or null, code, 0, refcon) -> 4 to remove the item's file.
typedef uint32_t (*CP_FS_OBJ_HOTFOLDER_PROC)(CP_FS_OBJ_HOTFOLDER_ITEM *item, uint32_t code, uint32_t zero,
                                             uint32_t refcon);

struct CP_FS_OBJ_HOTFOLDER {
    CP_FS_OBJ_ITERATOR *iterator;    // the pass in progress
    CPT folderDate;                  // the folder's modification date when the last pass began
    CP_FSSPEC folder;
    uint32_t flags;                  // CP_FS_OBJ_HF_*
    CP_FS_OBJ_HOTFOLDER_PROC callback;
    uint32_t refcon;
    int16_t state;                   // 0 new, 1 between passes, 2 pass in progress
    uint32_t rescanDeadline;         // ticks
    uint8_t changed;                 // an item is to be dropped
    CP_FS_OBJ_HOTFOLDER_ITEM *items; // growable array, in the order found
    uint32_t count;
    int64_t folderStamp[2];          // the folder's change time, seconds and nanoseconds
    void *names;                     // item index by folded name
};

// Null when the folder does not exist or memory runs out.
CP_FS_OBJ_HOTFOLDER *CP_FS_OBJ_HOTFOLDER_SETUP(const CP_FSSPEC *folder, uint32_t flags,
                                               CP_FS_OBJ_HOTFOLDER_PROC callback, uint32_t refcon);
// One step; 0 only for null.
int32_t CP_FS_OBJ_HOTFOLDER_SCAN(CP_FS_OBJ_HOTFOLDER *hf);
int32_t CP_FS_OBJ_HOTFOLDER_KILL(CP_FS_OBJ_HOTFOLDER **variable);
