/*
 * comtlmove.h -- the edits of the timeline server that change contents
 * already on a timeline (requests: content/tlreq.h):
 *
 *   CODE  EDIT           JOB KIND  WHAT IT DOES, THEN VALIDATION IN MODE
 *   23    content move   2         shifts the contents' starts          place
 *   25    content edit   3         each content becomes a range of its
 *                                  own track, start and duration        the request's
 *   27    track edit     4         one range per listed track           the request's
 *   35    content modify 6         applies the changes to the contents
 *                                  and their sources                    place
 *
 * Each runs whole in its job's turn and ends in track validation
 * (comtlval.h), which answers. A listed content that is not found is
 * passed over; none found answers 24 (system message 16), 26 (19) or 36
 * (21). A move whose write fails answers 24 (17) after the rollback.
 *
 * Safe forms: counts are checked against the request's size before
 * anything is read; a count of 0 completes at once (17); a start never
 * goes before time zero and a duration never below 0 (a head trim
 * earlier than zero grows the content only by what lies before it); a
 * source offset never below 0; a mode outside cut .. split does not start.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELDACM_IMC_MSG;

// The starters of codes 23, 25, 27 and 35: 1 when the job ran (it
// answered), 0 when it did not start.
int32_t _KELD_COM_TL_SRV_CONTENT_MOVE(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                      uint32_t transaction);
int32_t _KELD_COM_TL_SRV_CONTENT_EDIT(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                      uint32_t transaction);
int32_t _KELD_COM_TL_SRV_TRACK_EDIT(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                    uint32_t transaction);
int32_t _KELD_COM_TL_SRV_CONTENT_MODIFY(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                        uint32_t transaction);
