/*
 * bamcons.h -- script command 17, consolidate: the used range of each clip
 * (between its trims) rendered from its movie material into one new file
 * of a chosen container by a flatten job of the render manager, then the
 * clip re-pointed to that file: trims gone, old material links deleted, a
 * new material record (".con") attached; optionally the clip's related
 * subclips moved onto the new material with their ranges shifted.
 *
 * A clip without a movie material gets no job; the other clips finish
 * whatever one clip's job does, and any failure after the jobs started
 * fails the command at the end with "Consolidate error".
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct KELDBAM_SCRIPT_RUNTIME;
struct KELDBAM_COMMAND_NODE;

// Setup fields.
enum : uint32_t {
    KELDBAM_SETUP_CONS_CONTAINER = 368,   // destination container id
    KELDBAM_SETUP_CONS_FORMAT = 440,      // destination file format (data-format code)
    KELDBAM_SETUP_CONS_SUBCLIPS = 448,    // 1: move the related subclips too
    KELDBAM_SETUP_CONS_CUT = 449,         // 1: cut subclips to the range, 0: drop those beyond it
};
// The format that asks the job for its second flatten option.
constexpr uint32_t KELDBAM_CONS_FORMAT_OPTION_2 = 0xFF000000u;
constexpr uint32_t KELDBAM_CONS_JOB_OPTION_2 = 2;
// What the consolidated clip and its new material get.
constexpr uint32_t KELDBAM_CONS_CLIP_FLAGS = 64;
constexpr uint32_t KELDBAM_CONS_MATERIAL_STATUS = 2;
constexpr uint32_t KELDBAM_CONS_SUBCLIP_FLAG = 0x200;

int32_t KELDBAM_CMD_CONSOLIDATE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);

// Records dropped (tests).
void _KELDBAM_CONS_RESET(void);
