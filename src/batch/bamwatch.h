/*
 * bamwatch.h -- the script commands that hand clips to outside archive and
 * backup systems: the outside archive system's web form (3), archive
 * through a watched folder (13), restore through a watched folder (14) and
 * the customer archive's description file (15).
 *
 * Each reads the clip's materials from the content client; consecutive
 * specifications of one material (several components) are one material.
 *
 *  3  the first material (flags without 16, 8, 1) whose container's name
 *     is the setup's (without regard to case) is announced by an HTTP GET
 *     of "<form>?naam=<value>&file=<path>", both values percent-encoded;
 *     the answer is logged as "DATIQ asp result". A request that cannot be
 *     sent, fails or answers outside 200..299 fails the clip; no matching
 *     material sends nothing and the clip succeeds. Clips go one after the
 *     other; the command is pending until the last answer.
 * 13  each material in the setup's container moves into the container
 *     folder's "Archive These"; only a move that worked sets clip flag 32,
 *     material status 3 and the clip's 'ARDA'. A failed move fails the clip.
 * 14  each file material in the setup's container with status 3 gets an
 *     empty file of its name in "Restore These" and a watch that looks for
 *     the file in the container folder every 30 seconds; when it is back:
 *     clip flag 128, material status 5, the material synchronised, system
 *     message 89 with the clip name to the run's station. The watch shows
 *     a message window (gKELDBAM_WATCH_UI) while it waits.
 * 15  the clip's 'DESC' is asked for; on its answer the file
 *     "<media name less 4>.txt" beside the first material in the setup's
 *     container gets the duration in frames, a tab and the description
 *     ("n/a" without one); clip flag 32 and 'ARDA' are set.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

struct KELDBAM_SCRIPT_RUNTIME;
struct KELDBAM_COMMAND_NODE;

// Setup fields (offsets in the command setup).
enum : uint32_t {
    KELDBAM_SETUP_DATIQ_CONTAINER = 368,   // 64, length-prefixed
    KELDBAM_SETUP_DATIQ_FORM = 432,        // 256, length-prefixed
    KELDBAM_SETUP_DATIQ_NAAM = 688,        // 256, length-prefixed
    KELDBAM_SETUP_WATCH_CONTAINER = 368,   // u32
};
// Clip flags and material statuses set; the watch's period.
constexpr uint32_t KELDBAM_CLIP_F_ARCHIVED = 32, KELDBAM_CLIP_F_RESTORED = 128;
constexpr uint32_t KELDBAM_WATCH_SECONDS = 30;
constexpr uint32_t KELDBAM_SMES_RESTORED = 89;
// The message window's texts: list 3316, items 1 and 2.
constexpr int16_t KELDBAM_WATCH_STR_BEFORE = 1, KELDBAM_WATCH_STR_AFTER = 2;

int32_t KELDBAM_CMD_DATIQ_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node, std::string *failure);
int32_t KELDBAM_CMD_WATCH_ARCHIVE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node,
                                        std::string *failure);
int32_t KELDBAM_CMD_WATCH_RESTORE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node,
                                        std::string *failure);
int32_t KELDBAM_CMD_CUSTOMER_ARCHIVE_START(KELDBAM_SCRIPT_RUNTIME *run, KELDBAM_COMMAND_NODE *node,
                                           std::string *failure);

// The restore watches' message windows, drawn by the window storey (null
// entries: none shown, as on a headless server). id: the watch's.
struct KELDBAM_WATCH_UI {
    void (*open)(uint32_t id, const std::string &text);
    void (*close)(uint32_t id);
};
extern KELDBAM_WATCH_UI gKELDBAM_WATCH_UI;

// A text made a URL query value: every byte but letters, digits and
// "-._~" as %XX.
std::string _KELDBAM_QUERY_VALUE(const std::string &text);
// Restore watches waiting (tests), and all of them dropped.
uint32_t _KELDBAM_WATCH_COUNT(void);
void _KELDBAM_WATCH_RESET(void);
