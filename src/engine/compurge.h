/*
 * compurge.h -- the content engine's two periodic container tasks.
 *
 * Purge (the maintenance timer): every watched container (kind 3 or 5) with
 * flag 0x2 gets a turn on the content base; when its purge settings (MCON
 * 'PRFS': u32 flags, u32 age in seconds, big-endian) have 0x4, every
 * material whose date is not after now less the age is deleted with 0x102,
 * or 0x112 when the settings have 0x8.
 *
 * Mirror (the mirror timer): a folder container (kind 3) with flag 0x200
 * and a parent other than itself gets, one run at a time, a copy of the
 * first ready material file of the parent (status 2, none of the material
 * flags 0x20, 0x80, 0x200) that it lacks by file name in any case: the file
 * through the file transfer manager, then a material record in the mirror
 * with the parent material's clip links. After a copy the next run is due
 * in 5 seconds. A transfer that cannot start ends the turn; a later run
 * tries the file again.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "app/ftmglue.h"

struct ComModule;

// Container flags and purge settings.
enum : uint32_t {
    KELDCOM_MCON_F_AUTO_PURGE = 0x2,
    KELDCOM_MCON_F_MIRROR = 0x200,
    KELDCOM_PURGE_F_BY_AGE = 0x4,
    KELDCOM_PURGE_F_WRAPPERS = 0x8,   // delete with 0x112 rather than 0x102
};
// Seconds to the next mirror run after a copy.
constexpr uint32_t KELDCOM_MIRROR_NEXT_SECONDS = 5;
constexpr uint32_t KELDCOM_MIRROR_PRIORITY = 200;

// The timers' work (the containers' containerMaintenance / containerMirror).
void _KELDCOM_CONTAINER_MAINTENANCE_TASK(ComModule *m);
void _KELDCOM_CONTAINER_MIRROR_TASK(ComModule *m);
// The copy of a mirrored file (KELD_FTM_TRANSFER; tests put their own).
extern uint32_t (*gKELDCOM_MIRROR_TRANSFER)(const char *source, const char *dest, uint32_t flags, uint16_t priority,
                                            KELD_FTM_JOB_HOOK hook, uint32_t refcon);
// Mirror jobs made and not yet freed (one per container of a run).
uint32_t KELDCOM_MIRROR_JOB_COUNT(void);
// Frees every job without answers (the engine's stop, tests).
void KELDCOM_MIRROR_KILL(void);

