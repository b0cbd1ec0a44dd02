/*
 * bamsetp.h -- the script command 'SET Properties' (type 20): the items of
 * a property form, filled in by the script's author for the command's
 * STEP row, written to (or removed from) every object of the run.
 *
 * Settings (KELDBAM_COMMAND_SETUP, big-endian): 368 the form's PRFO id,
 * 372 the STEP row whose values the form holds. Item flags: 20 remove the
 * property, 21 set it only where the object has no value, 22 and 23 a
 * date before or after now ('CPT ' a day count, 'CPTT' a stamp whose day
 * number moves today's). 'TEXT' and 'STRG' values go through the macro
 * parser (command kind 1) for each object; one that resolves to nothing
 * removes the property (or, with flag 21, leaves it).
 *
 * The command finishes on its first failure ("SET Properties: Error",
 * codes -1 to -18) or when every request was answered ("SET Properties:
 * Done"), calling its completion once with 0 or -1; progress goes to the
 * run's station every 10 frames.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/cpt.h"

struct KELDBAM_SCRIPT_RUNTIME;
struct KELD_PROP_DATA;

enum : uint32_t {
    KELD_BAM_SET_PROP_F_DELETE = 0x00100000, KELD_BAM_SET_PROP_F_IF_EMPTY = 0x00200000,
    KELD_BAM_SET_PROP_F_BEFORE = 0x00400000, KELD_BAM_SET_PROP_F_AFTER = 0x00800000,
};
constexpr uint32_t KELD_BAM_SET_PROP_FORM = 368, KELD_BAM_SET_PROP_STEP = 372;
constexpr uint32_t KELD_BAM_SET_PROP_PROGRESS_FRAMES = 10;
// The thing whose values the form holds: the command's STEP row.
constexpr uint32_t KELD_BAM_SET_PROP_THING = 0x53544550;   // 'STEP'

struct KELD_BAM_SET_PROP_OBJECT {
    uint32_t kind, id;
};

// (0 done or -1 failed, reference)
typedef void (*KELD_BAM_SET_PROP_DONE)(int32_t result, uintptr_t reference);

struct KELD_BAM_SET_PROP_JOB {
    uint32_t flags, dataType, property, objectId, thingType;
    uint32_t parserJob, propJob;   // the parser's job, the property read's
    std::vector<uint8_t> data;
    uint8_t hasData;
};

struct KELD_BAM_SET_PROP {
    uint32_t id;
    uint32_t parser;
    KELDBAM_SCRIPT_RUNTIME *run;
    std::vector<KELD_BAM_SET_PROP_OBJECT> objects;
    uint32_t form;
    std::vector<KELD_BAM_SET_PROP_JOB *> jobs;
    uint32_t pending, started, finished;
    CPT nextProgress;
    KELD_BAM_SET_PROP_DONE done;
    uintptr_t reference;
};
extern std::vector<KELD_BAM_SET_PROP *> gKELD_BAM_SET_PROP;
extern uint32_t gKELD_BAM_SET_PROP_IDs;

// Logs the command's start (text 3317/1, "V 1.2.3").
void KELD_BAM_SET_PROP_INIT(void);
// Starts the command on the objects for a run whose current setup it
// reads: 1 under way (done is called once later), 0 when something is
// missing or the form cannot be opened.
int32_t KELD_BAM_SET_PROP_EXECUTE(KELDBAM_SCRIPT_RUNTIME *run, const KELD_BAM_SET_PROP_OBJECT *objects, uint32_t n,
                                  KELD_BAM_SET_PROP_DONE done, uintptr_t reference);
// A date value moved from now by the item's flags ('CPT ', 'CPTT').
void _KELD_BAM_SET_PROP_CALC_DATE_TIME_OFFSET(uint32_t flags, uint32_t dataType, const CPT *now,
                                              std::vector<uint8_t> *value);
// Every command record gone (engine stop, tests).
void _KELD_BAM_SET_PROP_RESET(void);
