/*
 * comtrig.h -- the content base's triggers: the engine hooks the database
 * engine calls around record changes on 'KLDC', which keep the base
 * consistent whoever wrote the record (a station's remote cursor included).
 *
 * A trigger does little itself: it reads the changed record (or records,
 * for a modify: 0 as written, 1 as it was), sends the things-deleted
 * notice, or queues a turn (a transaction on 'KLDC') that does the work
 * once the current change is finished. Turns run one at a time in the
 * order queued; a turn whose record has gone ends without change. Every
 * trigger returns 0, so no delete is refused.
 *
 *   #  HOOK           TABLE  MASTER  WORK
 *   1  after insert   CLIP   yes     turn: fill an empty 'DATE'
 *   2  after insert   MEDI   yes     turn: selection, proxy rules, flavour and date
 *   3  after insert   COME   yes     turn: the clip link
 *   4  after modify   COME   yes     turn: the clip link
 *   5  after insert   MCON   no      turn: container update
 *   6  after modify   MCON   no      unmount / remount with the directory server
 *   7  after delete   MCON   no      notice 'mcon'; unmount
 *   8  before delete  MATD   yes     delete the referenced file (safe form below)
 *   9  after delete   MEDI   yes     notice 'mate'; its MATL and MADE rows; garbage deadline
 *  10  after delete   TLIN   yes     notice 'timl'; its MATL rows
 *  11  before delete  MATL   yes     reference update of its file row
 *  12  after insert   MATL   yes     reference update of its file row
 *  13  after delete   CLIP   yes     notice 'clip'
 *  14  after delete   MARK   yes     notice 'mark'
 *  15  after delete   PROJ   yes     notice 'proj'
 *  16  after delete   PBIN   yes     notice 'pbin'
 *  17  after modify   MEDI   yes     status, flavour and duration changes
 *  18  after modify   CLIP   yes     trim-in and maximum-duration changes
 *  19  after modify   PBIN   yes     the bin's thing keys dirty
 * "Master" triggers do nothing on the slave of a redundant pair.
 *
 * Referenced files (8): the file of a MATD row is deleted only when 'PRFS'
 * lacks KELDCOM_MATD_F_KEEP and the file, all links resolved, lies inside
 * its container's folder; anything else is kept and logged. Stations write
 * these rows, so an address pointing elsewhere must never cost a file.
 *
 * The lower subsystems the work reaches are call points (gKELDCOM_TRIG_CALLS)
 * filled by the registration as they land; a null one does nothing.
 *
 * Main thread only: hooks run inside the database engine's jobs, turns in
 * its transaction queue.
 */
#pragma once
#include <cstdint>

// Seconds after the last material delete that the automatic garbage
// collection waits.
constexpr uint32_t KELDCOM_GARBAGE_DELAY_SECONDS = 10;

// 'PRFS' of a MATD row: the file is not the base's to delete.
constexpr uint32_t KELDCOM_MATD_F_KEEP = 0x1;
// Material flags ('MEDI'.'FLAG') and clip flags ('CLIP'.'FLAG') the triggers act on; a
// placeholder clip carries KELDCOM_CLIP_F_NEW (content/comrows.h).
constexpr uint32_t KELDCOM_MEDI_F_DROP_BOX = 0x40;
constexpr uint32_t KELDCOM_CLIP_F_SUB_CLIP = 0x200;

// Script events a material's status change fires (thing 'mate' to 'mcon').
enum : uint32_t {
    KELDCOM_TRIG_EV_DROP = 0,
    KELDCOM_TRIG_EV_INGEST_CREATE = 5,
    KELDCOM_TRIG_EV_INGEST_START = 6,
    KELDCOM_TRIG_EV_INGEST_STOP = 7,
};

struct KELDCOM_TRIG_CALLS {
    // The container's state brought up to date (its files, its size).
    void (*containerUpdate)(uint32_t container);
    // The directory server's watch of a folder container: mount with the
    // 'DATA' info (KELDCOM_DIRSERVER_INFO_SIZE bytes), 'FLAG' and name
    // (length-prefixed); unmount.
    void (*containerMount)(uint32_t container, const uint8_t *info, uint32_t flags, const uint8_t *name);
    void (*containerUnmount)(uint32_t container);
    // Queues the recount of a MATD row's references.
    void (*referenceUpdate)(uint32_t fileRow);
    // The clip's default components made from a copy of its master material.
    void (*clipComponentsFromCopy)(uint32_t clip, uint32_t copy);
    // A sub clip's markers follow its new trim in (frames).
    void (*subClipInChanged)(uint32_t clip, uint32_t inFrames);
    // The batch module's script trigger (KELDBAM_TRIGGER_THING2THING).
    int32_t (*thingTrigger)(uint32_t thing, uint32_t type, uint32_t target, uint32_t targetType, uint32_t event,
                            uint32_t delay);
    // The render manager's proxies (KELDPRM_CREATE_PROXIES).
    void (*createProxies)(const uint32_t *materials, uint32_t count, uint32_t container, uint32_t flags,
                          uint32_t delaySeconds, uint32_t setting);
};
extern KELDCOM_TRIG_CALLS gKELDCOM_TRIG_CALLS;

// Registers the triggers on 'KLDC', then the project server's; registering
// again adds nothing.
void KELDCOM_DB_INSTALL_TRIGGERS(void);
// The automatic garbage collection is due KELDCOM_GARBAGE_DELAY_SECONDS from
// now (ComModule::garbageDeadline, read by the engine's idle); each call
// moves it.
void KELDCOM_GARBAGE_DEADLINE_SET(void);
// Turns queued and not yet ended (tests).
uint32_t KELDCOM_TRIG_PENDING(void);
// The base went with its queue: the turns' contexts are freed.
void KELDCOM_TRIG_FORGET_ALL(void);
