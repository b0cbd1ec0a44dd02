/*
 * bampkmd.h -- the packager's metadata engine as the packager's records
 * and runs call it: its start and stop, a metadata job made from a
 * descriptor for one clip, and the abort of one job.
 *
 * A job's completion receives the generated document (the engine's tree,
 * valid during the call), the descriptor's kind and delimiter, the file
 * name and, on failure, an error text. The engine takes what it needs
 * from the descriptor when the job is made: the caller may free it then.
 *
 * Jobs run one at a time (they share the cursors and the tree): the
 * template behind its XML declaration, the root clip, its materials and
 * sub-clips loaded, every macro of attribute values and texts resolved.
 * Marker templates are not expanded here: their placeholders stay
 * ordinary elements.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct KELD_BAM_PACK_MD_DESC;
struct XML_PARSER;

struct KELD_BAM_PACK_MD_RESULT {
    XML_PARSER *tree;                // the generated document, or null
    uint32_t kind;                   // KELD_BAM_PACK_MD_*
    uint8_t delimiter[16];           // length-prefixed (CSV)
    uint8_t fileName[256];           // length-prefixed
    uint8_t error[256];              // length-prefixed, empty on success
};
// (request id, result, success, refcon)
typedef void (*KELD_BAM_PACK_MD_COMPLETION)(uint32_t requestId, const KELD_BAM_PACK_MD_RESULT *result,
                                            int32_t success, uintptr_t refcon);

// 1 when the engine runs (made when it did not).
int32_t KELD_BAM_PACK_MD_INIT(void);
// Every job dropped without its completion, the engine gone.
void KELD_BAM_PACK_MD_KILL(void);
// A job of the script run for the clip from the descriptor; group and job
// ids (0 for none) name the packager job whose recorded file names it may
// use. Its request id, or 0 when none was made.
uint32_t KELD_BAM_PACK_MD_ADD(uint32_t runId, uint32_t clipId, const KELD_BAM_PACK_MD_DESC *desc,
                              KELD_BAM_PACK_MD_COMPLETION completion, uintptr_t refcon, uint32_t groupId,
                              uint32_t jobId);
// The job of that id dropped (a busy one when its reply comes); no completion.
void KELD_BAM_PACK_MD_ABORT(uint32_t jobId);
