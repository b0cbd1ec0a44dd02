/*
 * comtltrk.h -- the requests of the timeline server that change the shape
 * of timelines rather than their contents (requests: content/tlreq.h and
 * below):
 *
 *   CODE  REQUEST          JOB                ANSWERS
 *   31    tracks create    kind 7, undoable   17, or 32 (system message 8)
 *   33    tracks delete    kind 8, undoable   17, or 34 (9)
 *   41    set track flags  none               42, or 43 with a debug line
 *   44    timeline create  none               45, or 46 with the new id
 *   47    timeline delete  none               48 (6), or 49 (7)
 *
 * A tracks create makes one track per listed component ('FLAG' from the
 * request, 'NAME' empty), a second one where the component has a track
 * already. A tracks delete deletes each listed track with its contents and
 * their sources, recording the images of every record so that undo brings
 * them all back; a track that does not exist counts as deleted.
 *
 * A timeline create inserts the new 'TLIN' record under the id the station
 * reserved. As a copy of another timeline it takes the source's 'DURA',
 * ends its turn and fills the new timeline with two requests of its own to
 * this server, each a turn of its own: a track edit in copy mode over the
 * listed tracks (all of the source's without a list) and the range (zero
 * to the source's duration without one), then a paste at zero of the
 * block that edit answered. Their jobs are disposed as soon as they
 * answered. The copy answers 45 (system message 1 with the name); a source
 * that is missing answers 46 with the id (3), a copy that fails deletes
 * the new record again and answers 46 (5).
 *
 * A timeline delete deletes the timeline's tracks, their contents and the
 * contents' sources, then the 'TLIN' record, whose relations take the
 * rest. A timeline that does not exist answers 48 as done.
 *
 * Safe forms: counts are checked against the request's size before
 * anything is read; a count of 0 completes at once (17); a user data
 * larger than the 'DATS' field does not start.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELDACM_IMC_MSG;

// The starters of codes 31, 33, 41, 44 and 47: 1 when the request ran (it
// answered or answers), 0 when it did not start.
int32_t _KELD_COM_TL_SRV_TRACKS_CREATE(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                       uint32_t transaction);
int32_t _KELD_COM_TL_SRV_TRACKS_DELETE(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                       uint32_t transaction);
int32_t _KELD_COM_TL_SRV_TRACK_SET_FLAGS(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                         uint32_t transaction);
int32_t _KELD_COM_TL_SRV_TIMELINE_CREATE(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                         uint32_t transaction);
int32_t _KELD_COM_TL_SRV_TIMELINE_DELETE(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                         uint32_t transaction);
// Copies still running (tests).
uint32_t KELD_COM_TL_SRV_COPIES_RUNNING(void);
// Forgets the running copies unanswered (the server's stop); an answer to
// their requests that still comes is ignored.
void KELD_COM_TL_SRV_COPIES_KILL(void);
