/*
 * comdel.h -- the content engine's removing transactions: deleting a thing
 * ('mcom' 2), collecting garbage ('mcom' 15 and the idle's deadline) and
 * updating a referenced file's count of references.
 *
 * Delete (thing id, flags, thing type):
 *   'mate' 0x4     sweep: every material of status 4 goes (0x80 keeps one
 *                  that is its own master; 0x100 deletes its file too)
 *   'mate' 0x800   marks the material (an external track material marks its
 *                  referenced files instead)
 *   'mate'         a protected one (0x400) stays unless forced (0x2000); its
 *                  wrappers and track materials follow with 0x202, 0x402 or
 *                  0x102; 0x200 flushes (status 4), 0x400 restores (status
 *                  2), else the record goes (0x100: its file first, unless
 *                  marked or protected and not forced); 0x10 deletes its clips
 *   'clip' 0x1000  its materials go (0x182, forced 0x2182), the clip stays
 *   'clip'         a protected clip (0x100) stays; 0x8 sends its materials
 *                  the request's flags less 0x11 plus 0x2; the clip goes
 *   'proj', 'timl', 'mark', 'plst'  the record goes
 * Every follow-up delete is a transaction of its own, queued behind this one.
 *
 * Garbage: materials no clip component uses, empty containers of kind 1
 * and unreferenced files are listed in MADE once each; with automatic
 * collection on (setup byte 539) every listed thing is deleted.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELDCOM_TRANS;

// Delete flags.
enum : uint32_t {
    KELDCOM_DEL_F_FOLLOW = 0x2,
    KELDCOM_DEL_F_SWEEP = 0x4,
    KELDCOM_DEL_F_CLIP_MATERIALS = 0x8,
    KELDCOM_DEL_F_CLIPS = 0x10,
    KELDCOM_DEL_F_KEEP_MASTER = 0x80,
    KELDCOM_DEL_F_FILE = 0x100,
    KELDCOM_DEL_F_FLUSH = 0x200,
    KELDCOM_DEL_F_RESTORE = 0x400,
    KELDCOM_DEL_F_MARK = 0x800,
    KELDCOM_DEL_F_MATERIALS_ONLY = 0x1000,
    KELDCOM_DEL_F_FORCE = 0x2000,
};
// Material flags read and written here.
enum : uint32_t {
    KELDCOM_DEL_MF_WRAPPER = 0x20,
    KELDCOM_DEL_MF_TRACK = 0x80,
    KELDCOM_DEL_MF_PROTECTED = 0x400,
    KELDCOM_DEL_MF_MARKED = 0x800,
};
constexpr uint32_t KELDCOM_DEL_CLIP_PROTECTED = 0x100;
// MATD 'PRFS': the file stays on disk when the record goes.
constexpr uint32_t KELDCOM_DEL_MATD_KEEP_FILE = 0x1;
// Trigger events.
enum : uint32_t {
    KELDCOM_DEL_TRIGGER_DELETE = 1,
    KELDCOM_DEL_TRIGGER_PLAYOUT = 3,
};

void _KELDCOM_DELETE_TRNS(KELDCOM_TRANS *t);
void _KELDCOM_COLLECT_GARBAGE_TRNS(KELDCOM_TRANS *t);

// Queues a delete of the thing behind the running transaction; 1 queued.
int32_t KELDCOM_DELETE_FOLLOW(uint32_t id, uint32_t flags, uint32_t type);
// Queues the recount of a referenced file's references (MATD record id);
// 1 queued.
int32_t KELDCOM_UPDATE_REFERENCE(uint32_t fileId);

