/*
 * bampkrun.h -- packager runs: script command 7 hands the clips of a run
 * to a packager (KELD_BAM_PACK_CLIPS). The run becomes a group whose clips
 * are fetched, whose targets' property criteria are read once per clip
 * and tested, and whose jobs (the targets some clip meets) then pass
 * through four steps together: gathering materials, encoding ("Rendering"),
 * creating metadata, transferring files. Every step reports to the
 * initiating station (system messages, script progress step N of 5); the
 * run ends by the group's disposal, which calls the script's completion.
 *
 * Protocol: the job side (bampkjob.h) starts one step's requests of a job
 * and calls _KELD_BAM_PACK_GROUP_JOB_STEP_DONE when the job's last request
 * of that step ended, or _KELD_BAM_PACK_GROUP_FAIL when one failed. The
 * group's counter of the step counts the jobs still busy in it; at 0 the
 * next step begins. A step with nothing to do passes on at once with its
 * "No need" message.
 *
 * Invariants:
 *  (1) a group's completion is called once, from its disposal, and only
 *      for a started group; success only after message 54 or 53.
 *  (2) every hook finds its group by id: the group may be gone, or
 *      waiting for its last answer in gKELD_BAM_PACK_ORPHANS.
 *  (3) a group with property reads outstanding is busy: its disposal
 *      waits for the last answer.
 *
 * Main thread only: cursor hooks, property completions, the delay and the
 * request completions all run there.
 */
#pragma once
#include <cstdint>
#include <string>

#include "batch/bampack.h"

struct NTM_CURS;
struct KELDBAM_SCRIPT_RUNTIME;

// The steps, sent as script progress (object number of 5).
enum : uint32_t {
    KELD_BAM_PACK_STEP_INIT = 1, KELD_BAM_PACK_STEP_MATERIALS = 2, KELD_BAM_PACK_STEP_RENDER = 3,
    KELD_BAM_PACK_STEP_METADATA = 4, KELD_BAM_PACK_STEP_TRANSFER = 5,
};
constexpr uint32_t KELD_BAM_PACK_STEPS = 5;
// The step's progress text.
const char *KELD_BAM_PACK_STEP_TEXT(uint32_t step);

// System messages of the runs and their job steps.
enum : uint32_t {
    KELD_BAM_PACK_SMES_CLIPS_NOT_FOUND = 52,
    KELD_BAM_PACK_SMES_DONE = 53,
    KELD_BAM_PACK_SMES_NOTHING_MET = 54,
    KELD_BAM_PACK_SMES_NO_PROXY_CURSOR = 58,
    KELD_BAM_PACK_SMES_ENCODE_NOT_STARTED = 59,
    KELD_BAM_PACK_SMES_ENCODE_STARTED = 60,
    KELD_BAM_PACK_SMES_ENCODE_ONE = 61,
    KELD_BAM_PACK_SMES_ENCODE_FAILED = 62,
    KELD_BAM_PACK_SMES_ENCODE_TARGET = 63,
    KELD_BAM_PACK_SMES_ENCODE_ALL = 64,
    KELD_BAM_PACK_SMES_NO_ENCODE = 65,
    KELD_BAM_PACK_SMES_MD_FAILED = 66,
    KELD_BAM_PACK_SMES_MD_STARTED = 67,
    KELD_BAM_PACK_SMES_NO_MD = 68,
    KELD_BAM_PACK_SMES_MD_ONE = 69,
    KELD_BAM_PACK_SMES_MD_TARGET = 70,
    KELD_BAM_PACK_SMES_MD_ALL = 71,
    KELD_BAM_PACK_SMES_NO_MD_ENGINE = 75,
    KELD_BAM_PACK_SMES_MD_XML_FAILED = 77,
    KELD_BAM_PACK_SMES_XFER_ALL = 81,
    KELD_BAM_PACK_SMES_XFER_DEST = 82,
    KELD_BAM_PACK_SMES_XFER_TARGET = 83,
    KELD_BAM_PACK_SMES_NO_XFER = 85,
    KELD_BAM_PACK_SMES_XFER_STARTED = 86,
    KELD_BAM_PACK_SMES_XFER_FAILED = 87,
    KELD_BAM_PACK_SMES_MD_CSV_FAILED = 91,
    KELD_BAM_PACK_SMES_NAME_RESOLVING = 92,
    KELD_BAM_PACK_SMES_NAME_FAILED = 93,
    KELD_BAM_PACK_SMES_NAME_RESOLVED = 94,
    KELD_BAM_PACK_SMES_NO_FLAVOUR_CURSOR = 96,
    KELD_BAM_PACK_SMES_NO_CONTAINER_CURSOR = 97,
    KELD_BAM_PACK_SMES_MATERIALS_NOT_STARTED = 98,
    KELD_BAM_PACK_SMES_MATERIALS_STARTED = 99,
    KELD_BAM_PACK_SMES_MATERIAL_ONE = 100,
    KELD_BAM_PACK_SMES_MATERIAL_TARGET = 101,
    KELD_BAM_PACK_SMES_MATERIAL_ALL = 102,
    KELD_BAM_PACK_SMES_NO_MATERIALS = 103,
    KELD_BAM_PACK_SMES_NO_COMPONENT_CURSOR = 105,
};

// Progress kinds of a group.
enum : uint32_t { KELD_BAM_PACK_GROUP_PROGRESS_ENCODE = 1, KELD_BAM_PACK_GROUP_PROGRESS_TRANSFER = 2 };

// Starts a run of the packager that the run's current setup names (the
// object address at 368) on the run's clips for its station. The group's
// id, or 0 (no clips or completion, the packager not loaded, inactive or
// empty, no group or jobs): then the completion is never called.
uint32_t KELD_BAM_PACK_CLIPS(KELDBAM_SCRIPT_RUNTIME *run, KELD_BAM_PACK_COMPLETION completion, uintptr_t refcon);

// The clip cursor's hook; user: the group's id.
int32_t _KELD_BAM_PACK_GROUP_CLIP_CURS_HOOK(NTM_CURS *cursor, int32_t message, void *data, uintptr_t groupId);
// A property read's completion; refcon: the group's id.
void _KELD_BAM_PACK_PROPERTY_GET_COMPLETION_HOOK(int32_t status, uint32_t request, KELD_PROP_DATA *data,
                                                 uint32_t groupId);

// The criteria test of one property value (null: none): 1 when it holds.
int32_t _KELD_BAM_PACK_CRITERION_TEST(const KELD_BAM_PACK_CRITERION *criterion, const KELD_PROP_DATA *value);
// The clips of the group (in its clip order) that meet the job's criteria
// become the job's.
void _KELD_BAM_PACK_JOB_ADD_CLIPS(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, const uint32_t *clipIds,
                                  uint32_t count);

// The step starters.
void _KELD_BAM_PACK_GROUP_ASSIGN_CLIPS(KELD_BAM_PACK_GROUP *group);
void _KELD_BAM_PACK_GROUP_ENCODE_CLIPS(KELD_BAM_PACK_GROUP *group);
void _KELD_BAM_PACK_GROUP_CREATE_METADATA(KELD_BAM_PACK_GROUP *group, int32_t afterEncoding);
int32_t _KELD_BAM_PACK_GROUP_CREATE_METADATA_DELAY_COMPLETION(int32_t result, uintptr_t groupId);
void _KELD_BAM_PACK_GROUP_TRANSFER(KELD_BAM_PACK_GROUP *group);

// The job's last request of the step ended (step: KELD_BAM_PACK_STEP_*).
void _KELD_BAM_PACK_GROUP_JOB_STEP_DONE(KELD_BAM_PACK_GROUP *group, KELD_BAM_PACK_JOB *job, uint32_t step);
// The run ends as failed: the group disposed without success.
void _KELD_BAM_PACK_GROUP_FAIL(KELD_BAM_PACK_GROUP *group);

// Encoding or transfer progress to the run's station.
void _KELD_BAM_PACK_GROUP_SEND_PROGRESS(KELD_BAM_PACK_GROUP *group, uint32_t kind);
// A system message of the packager to the group's station.
void _KELD_BAM_PACK_GROUP_MESSAGE(const KELD_BAM_PACK_GROUP *group, uint32_t message, const std::string &text);
