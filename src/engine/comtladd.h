/*
 * comtladd.h -- clip add (20) and paste (29): the edits of the timeline
 * server that put new contents on a timeline (requests: content/tlreq.h,
 * KELD_COM_TL_CLIP_ADD_DATA and KELD_COM_TL_PASTE_DATA).
 *
 * Clip add places one content per distinct component of a clip, each on
 * the timeline's track of that component (a route may send it to another
 * component's track or skip it), all at one position in one new group.
 * Paste places the contents of a clipboard block (content/tlclip.h) with
 * fresh ids, keeping their distances, each on the timeline's track of its
 * old track's component. Both make the tracks the timeline lacks ('FLAG' 1),
 * store the new sources and contents with their images and end in track
 * validation in place mode (comtlval.h), which answers the request.
 *
 * Both run whole in the job's turn. A request that cannot start answers
 * its failure through the server (21 or 30, system message 10 or 13);
 * later failures answer through the job: 22 (system message 11) for a
 * clip or components that are missing, 30 (14) for a paste's track that
 * cannot be made, the code alone for a failed write, each after the job's
 * before images are written back.
 *
 * Safe forms: the counts of a request are checked against its size before
 * anything is read; a paste's block size must be exactly what lies between
 * its fixed part and its extra track ids, and its entries must fill it
 * (KELD_COM_TL_CLIP_CHECK); a rate that is not a positive number does not
 * start; a route whose target component is 0 makes no track.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELDACM_IMC_MSG;

// The starters of codes 20 and 29: 1 when the job ran (it answered), 0
// when it did not start.
int32_t _KELD_COM_TL_SRV_CLIP_ADD(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                  uint32_t transaction);
int32_t _KELD_COM_TL_SRV_CLIPBOARD_ADD(KELDACM_IMC_MSG *message, uint8_t *data, uint32_t size, int32_t foreign,
                                       uint32_t transaction);
