/*
 * comcjob.h -- material jobs: the content engine's queue of work on
 * material records (MEDI) whose files were created, grew or changed.
 *
 * A job resolves the material's file in its container (step 0), reads the
 * file's size, date and format into the record and settles its status
 * (step 1), and at its end tells every station what changed: event 3320
 * with the material, 3323 once per distinct clip that uses it, 3357 with
 * the job's clip, and code 86 to a request that asked to hear the end.
 *
 * Steps:
 *   0 resolve: the container, the file's specification, whether the file
 *     exists and opens
 *   1 synchronise: status, name, master, kind, flavour, date, size
 *     and, from the file, its duration, selection and bandwidth
 *   2 relate to a clip, 3 default components (comclipmat.h)
 *   4 wrapper movie, 5 external track material (comwrapmat.h)
 *   6 finished: the idle sends the events and frees the job
 *
 * The jobs are worked from the head of the list, one step per transaction
 * of the content base. A job that waits for a missing file to appear steps
 * aside between its attempts: while its deadline has not passed, the jobs
 * behind it go first. The wait time of the settings ("COM Setup") holds
 * a job, and everything behind it, that many seconds before its first step.
 *
 * Invariants:
 *  (1) at most one job has a transaction pending, and it is the head.
 *  (2) a job is freed only by the idle, after its events were sent.
 *
 * Main thread only; everything runs inside the content engine.
 */
#pragma once
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "content/container.h"
#include "core/cpt.h"
#include "core/fsspec.h"
#include "engine/commatfile.h"

struct KELDACM_IMC_MSG;
struct NTM_CURS;

// Steps.
enum : int16_t {
    KELDCOM_CJOB_STEP_RESOLVE = 0,
    KELDCOM_CJOB_STEP_SYNC = 1,
    KELDCOM_CJOB_STEP_CLIP = 2,
    KELDCOM_CJOB_STEP_COMPONENTS = 3,
    KELDCOM_CJOB_STEP_WRAPPER = 4,
    KELDCOM_CJOB_STEP_TRACK = 5,
    KELDCOM_CJOB_STEP_DONE = 6,
};

// Option bits.
enum : uint32_t {
    KELDCOM_CJOB_O_CLIP = 4,            // relate the material to a clip
    KELDCOM_CJOB_O_FORCE = 8,           // to the given clip, as its base material
    KELDCOM_CJOB_O_KEEP_DURATION = 16,  // only add components to the given clip
    KELDCOM_CJOB_O_CLIP_0x50 = 32,      // a new clip gets flags 0x50, not 0x40
    KELDCOM_CJOB_O_ALL_COMPONENTS = 64, // components even when the clip has them
    KELDCOM_CJOB_O_ANSWER = 0x80000000, // answer the request with code 86 at the end
};

// Event flags: what the end broadcasts.
enum : uint32_t {
    KELDCOM_CJOB_E_MATERIAL = 1,   // 3320
    KELDCOM_CJOB_E_CLIPS = 2,      // 3323 per clip of the material
    KELDCOM_CJOB_E_CLIP = 128,     // 3357 with the job's clip
};

// Material flags (MEDI 'FLAG') read here.
enum : uint32_t {
    KELDCOM_MEDI_F_NO_DESCRIPTION = 0x1,
    KELDCOM_MEDI_F_WRAPPER = 0x20,
    KELDCOM_MEDI_F_TRACK = 0x80,
    KELDCOM_MEDI_F_NO_TRACKS = 0x100,
    KELDCOM_MEDI_F_NO_FILE = 0x200,
    KELDCOM_MEDI_F_DISABLED_VIDEO = 0x1000,
};

constexpr uint32_t KELDCOM_CJOB_RETRIES = 25;        // looks for a missing file
constexpr uint32_t KELDCOM_CJOB_RETRY_SECONDS = 3;   // apart
constexpr uint32_t KELDCOM_CJOB_NAME_MAX = 58;       // a material's name before ".file"
constexpr uint32_t KELDCOM_CJOB_ANSWER_CODE = 86;


struct KELDCOM_CJOB {
    KELDCOM_CJOB *next, *prev;
    uint32_t transaction;    // pending on the content base; 0 none
    int16_t step;
    uint32_t events;         // KELDCOM_CJOB_E_*
    uint32_t clipId;
    CP_FSSPEC file;          // empty name: none
    uint8_t exists, accessible;
    uint8_t createComponents;
    uint32_t componentsClipId;
    uint8_t createWrapper;
    uint32_t deadline;       // tick deadline of the next step; 0 none
    uint8_t retryWait;       // the deadline waits for a missing file
    CPT fileDate;
    uint32_t flavour;
    uint32_t status;         // MSTA record id
    NTM_CURS *material;
    KELDCOM_CJOB_FILEPROPS props;
    uint32_t materialId;
    uint32_t containerId;
    uint32_t materialFlags;
    KELDCOM_CONTAINER_INFO container;
    uint8_t name[64];        // length-prefixed
    uint8_t busy;
    uint16_t retries;
    uint16_t origin;
    uint32_t options;        // KELDCOM_CJOB_O_*
    KELDACM_IMC_MSG *message;
    uint8_t propsRead;       // props were read by step 1
    uint8_t hasTrack;        // an external track material job (step 5)
    KELDCOM_MOVIE_TRACK track;
};

// Queues a job at step 0 for the material; file may be null (the job finds
// it). With a wait time in the settings the job starts that much later.
// 1 queued; 0 without memory (reported).
int32_t KELDCOM_MATERIAL_UPDATE_LOCAL_FILE(uint32_t materialId, const CP_FSSPEC *file, uint16_t origin,
                                           uint32_t options, uint32_t clipId, KELDACM_IMC_MSG *message);
// Queues a job at step 3 alone: the material's default components on the
// clip. 1 queued.
int32_t KELDCOM_MATERIAL_CREATE_DEFAULT_CLIP_COMPONENTS(uint32_t clipId, uint32_t materialId);
// Queues a job at step 5 for one track of a movie whose data lies in a
// file of its own (a copy of the track and the container). 1 queued.
int32_t _KELDCOM_MATERIAL_ADD_QT_TRACK_MATERIAL(const KELDCOM_MOVIE_TRACK *track, const CP_FSSPEC *movie,
                                                uint32_t materialId, const uint8_t *name,
                                                const KELDCOM_CONTAINER_INFO *container, uint32_t status);
// The 'mcom' request's work (the material jobs' materialJob).
int32_t KELDCOM_CJOB_REQUEST(KELDACM_IMC_MSG *message, uint32_t materialId, uint32_t options, uint32_t clipId);

// Drives the head job: called on every pass of the engine's idle.
void _KELDCOM_CJOB_IDLE(void);
// The transaction hook of a job's step.
int32_t _KELDCOM_CJOB_TRNS(uint32_t number, int32_t msg, uintptr_t job);

// The flavour of a file: its detected format, else the file-type table's
// row for its extension (any case; a name without one takes its Mac
// type's); 0 when none.
uint32_t _KELDCOM_FILE_EXT2FLAVOR(uint32_t macType, const CP_FSSPEC *file);

// "[CJOB] text" with its detail through the system-message log.
void _KELDCOM_CJOB_DEBUG(const char *text, const uint8_t *detail, int32_t code);

// Whether the job's material cursor holds the record; opens it when needed.
bool _KELDCOM_CJOB_OPEN_MATERIAL(KELDCOM_CJOB *job);

// A cursor of the job's steps that frees itself (c null when not made).
struct KELDCOM_CJOB_CURSOR {
    NTM_CURS *c = nullptr;
    KELDCOM_CJOB_CURSOR(uint32_t base, uint32_t table);
    ~KELDCOM_CJOB_CURSOR();
    KELDCOM_CJOB_CURSOR(const KELDCOM_CJOB_CURSOR &) = delete;
    KELDCOM_CJOB_CURSOR &operator=(const KELDCOM_CJOB_CURSOR &) = delete;
};
// The records whose fields equal the words, synchronously; their count.
uint32_t KELDCOM_CJOB_QUERY(NTM_CURS *c, std::initializer_list<std::pair<uint32_t, uint32_t>> keys);
// The cursor's edited records inserted, modified or deleted (op) in the
// job's transaction; a failure is reported. Whether it was done.
bool KELDCOM_CJOB_WRITE(KELDCOM_CJOB *job, NTM_CURS *c, int32_t (*op)(NTM_CURS *, int32_t));

// Jobs queued and not yet freed; frees them all without events (stop, tests).
uint32_t KELDCOM_CJOB_COUNT(void);
void KELDCOM_CJOB_KILL(void);
