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
 * The work reaches the engine's other modules through their places
 * (gKELDCOM_MODULES, comeng.h): the containers (update, mount, unmount),
 * the marker server (a sub clip's new trim in) and the material jobs (a
 * clip's components from a copy); a module not in place hears nothing.
 * The script triggers (app/bamtrig.h), the proxy requests (render/prmapi.h)
 * and the reference recounts (comdel.h) are called directly.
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
