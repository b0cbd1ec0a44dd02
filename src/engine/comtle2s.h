/*
 * comtle2s.h -- the sub-clip job of the timeline server (code 89): the
 * edits of a flattened timeline become sub-clips of its master clip.
 *
 * Request (16 bytes, big-endian; a foreign peer's words read in its order):
 *   0 job uid   4 timeline id   8 master clip id (0: the timeline's
 *   flattened clip)   12 flags: bit 0 each sub-clip takes the 'DATE' of
 *   the clip its content came from
 * Needs the create right in the clips' word of the user proved on the
 * request's pipe (a refusal is answered 91 at once).
 *
 * The timeline is read through a timeline object; one sub-clip is made
 * for each content of each vision track ('VISO'), numbered over the whole
 * request, named "<master> #<k+1, three digits at least> - <content>"
 * (the content's " - Video Insert 2", " - Video Insert 1" and " - Video"
 * endings dropped, the two names shortened to 50 together), sharing the
 * master's materials (its COME rows copied to fresh ids) and then given
 * copies of its source clip's properties, one clip at a time, through the
 * property server. The job answers 90 when done and 91 when it failed,
 * from a deferred call; a job that fails after inserting deletes what it
 * inserted first. Progress is logged as debug lines "[TL SERVER] E2S: ...".
 *
 * Main thread only: the object's hook, the clone completions and the
 * deferred end. A job is freed only from its deferred end.
 */
#pragma once
#include <cstdint>

struct KELDACM_IMC_MSG;

// Sub-clip flags.
constexpr uint32_t KELD_COM_E2S_F_SOURCE_DATE = 1;
constexpr uint32_t KELD_COM_E2S_NAME_ROOM = 50;       // master and content names together
constexpr uint32_t KELD_COM_E2S_FLAG = 512;           // 'FLAG' of a sub-clip
constexpr uint32_t KELD_COM_E2S_FLAG_NO_LINKS = 4;    // added when the master has no COME rows

// The starter of code 89 (the timeline server calls it): 1 when the job runs
// (it answers itself) or the request was refused and answered; 0 when not
// taken (not 16 bytes, no memory, the timeline cannot be opened).
int32_t _KELD_COM_TL_SRV_E2S_JOB_NEW(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign);

// The sub-clip's name from the master's and the content's names (both
// length-prefixed) and the 0-based running number, length-prefixed into out
// (64 bytes).
void KELD_COM_E2S_NAME(const uint8_t *master, const uint8_t *content, uint32_t k, uint8_t *out);

// The engine stops: every job is answered 91 and freed (its deferred end
// then finds nothing).
void KELD_COM_E2S_KILL(void);

// Jobs alive (tests).
uint32_t _KELD_COM_E2S_JOB_COUNT(void);
