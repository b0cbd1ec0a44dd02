/*
 * thingprop.h -- the thing properties client: reads, writes and clones of
 * the named, typed values the content engine's property server keeps for
 * any thing (thing type and record id), as requests on the content
 * module's bus id; each answer goes to the caller's completion hook.
 *
 * Every request is a job with an id (never 0) until its answer or its
 * abort: a job hears exactly one completion. The completion owns the value
 * block it receives (KELD_COM_PROP_DATA_DISPOSE). Statuses (KELD_COM_PROP_*,
 * propform.h):
 *   0 failed (64, 70, a lost or malformed answer, no memory)   no data
 *   1 aborted with notification                                no data
 *   2 value read (62)                                          with value
 *   3 the property has no value (63)                           without value
 *   4 value written (69)                                       with value
 *   5 write answered 71 (removed, or nothing to remove)        with value
 *   6 clone done (82)                                          no data
 *   7 clone failed (83)                                        no data
 *   8 the value text does not convert (103)                    without value
 * A value block holds the answer's kind as its format, the property's name
 * and the value bytes the answer carried: never more than follow the
 * answer's 612-byte head, whatever its size word claims.
 *
 * Rights are the server's: a write or clone from a station without a
 * proved, non-guest user is refused there and answers 70 or 83.
 *
 * Invariants:
 *  (1) job ids are unique among the live jobs and never 0;
 *  (2) a job leaves the list after its completion returns, or on its
 *      abort; an answer for a job not in the list is ignored.
 *
 * Main thread only. A completion may start or abort any job, its own too.
 */
#pragma once
#include <cstdint>

#include "app/propform.h"

extern uint32_t gKELD_COM_PROP_IDs;

// A read: the property by its id, else by a non-empty name
// (length-prefixed, 63 at most), else by its value id (index). Needs one
// of the three and a completion. The job id, or 0 when nothing was sent.
uint32_t KELD_COM_PROP_GET_EXT(uint32_t thing, uint32_t thingType, uint32_t property, const uint8_t *name,
                            uint32_t index, KELD_COM_PROP_COMPLETION done, uint32_t refcon, uint32_t option);
// A write of size bytes of kind valueType (value and size both given, else
// an empty value, which removes it). Needs the thing and one of property,
// name and index; the completion may be null. The job id, or 0.
uint32_t KELD_COM_PROP_SET_EXT(uint32_t thing, uint32_t thingType, const void *value, uint32_t size,
                             uint32_t property, const uint8_t *name, uint32_t index, KELD_COM_PROP_COMPLETION done,
                             uint32_t refcon, uint32_t option, uint32_t valueType);
// The properties of one thing copied to another; all four words needed.
uint32_t KELD_COM_PROP_CLONE_THING_PROPERTIES(uint32_t sourceId, uint32_t sourceType, uint32_t targetId,
                                              uint32_t targetType, KELD_COM_PROP_COMPLETION done, uint32_t refcon,
                                              uint32_t option);
// Drops a live job: with notify its completion hears status 1 first; the
// server is told (65) to drop it if still queued. Unknown ids do nothing.
void KELD_COM_PROP_ABORT(uint32_t job, int32_t notify);
// Frees a value block a completion received and clears the variable.
inline void KELD_COM_PROP_DATA_DISPOSE(KELD_PROP_DATA **data) { KELD_PROP_DATA_FREE(data); }

// The answers' hook (bus reply hook; refcon: the job id).
void _KELD_COM_PROP_IMC_REPLY_HOOK(uint32_t code, void *data, uint32_t size, uintptr_t refcon, int32_t foreignOrder,
                                   int32_t last);

// The live jobs (tests); back to none, without completions (tests).
uint32_t _KELD_COM_PROP_JOB_COUNT(void);
void _KELD_COM_PROP_RESET(void);
