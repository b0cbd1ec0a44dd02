/*
 * bamdm.h -- script command 33, segment detection: each clip's movie is
 * opened as a playback object and its time-code track scanned for stretches
 * of continuous code; every stretch becomes a new clip, a copy of the clip
 * trimmed to it, named after the clip with "_S" and a three-digit number,
 * and given the source code range as its material origin ('MORI'). Each new
 * clip is announced as event 3328 and, when the setup names a script, that
 * script runs on it alone.
 *
 * Files are opened one after the other. A clip without a movie material
 * (flavour 'MooV' or 'MooW', none of the flags 0x10, 0x01, 0x80) is left
 * out; a file that cannot be opened, or reports an error, fails the command
 * at the end ("Basic DM error") while the others are still processed. A
 * name the content manager would change skips its segment.
 *
 * The segment list is read only in whole entries of the size the scan
 * reports.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct KELDBAM_SCRIPT_RUNTIME;
struct KELDBAM_COMMAND_NODE;

// Setup field: the IMPA record id of a script to run on each new clip (0 none).
constexpr uint32_t KELDBAM_SETUP_DM_SCRIPT = 372;
// What a new clip gets.
constexpr uint32_t KELDBAM_DM_CLIP_FLAGS = 512;
// Event 3328: the source clip id at 0 and the new clip's at 4, in 324 bytes.
constexpr uint32_t KELDBAM_DM_EVENT_SIZE = 324;
enum : uint32_t { KELDBAM_DM_EVENT_SOURCE = 0, KELDBAM_DM_EVENT_CLIP = 4 };

int32_t KELDBAM_CMD_BASIC_DM_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);

// Runs in progress (tests); all dropped, their movies disposed (tests).
uint32_t _KELDBAM_DM_COUNT(void);
void _KELDBAM_DM_RESET(void);
