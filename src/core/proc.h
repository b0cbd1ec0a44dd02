/*
 * proc.h -- CP_PROC: starting other programs and talking to the system
 * about them: launch an application, open or print a document, find a
 * running process, bring one to the front, open a web address, reveal a
 * file in the desktop's file manager.
 *
 * Every program is started with posix_spawn and an argument vector; no
 * text ever passes through a shell. Documents, folders and web addresses
 * go to the desktop's opener "xdg-open" as its one argument, printing to
 * "lp". Both are looked up on PATH.
 *
 * A process serial number here is (high: the process's start time in
 * clock ticks since boot, low 32 bits; low: its pid), so that a pid the
 * system hands out again never matches an old number. (0, 0) is "none".
 *
 * Invariants:
 *  (1) gCP_PROC_MAC_ID_LIST holds gCP_PROC_MAC_ID_LIST_COUNT entries in
 *      launch order; entries are only appended.
 *  (2) every child this module starts is reaped (the "Processes" core
 *      hook, and at each call), so none stays a zombie.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/fsspec.h"

struct CP_PSN {
    uint32_t high;
    uint32_t low;
};
static_assert(sizeof(CP_PSN) == 8);

// One launched process (12 bytes).
struct CP_PROC_ID_ENTRY {
    uint32_t id;        // library process id (GET_UID)
    uint32_t psnHigh;   // 0, 0: no serial number (the document went to a
    uint32_t psnLow;    //       program that was already running)
};
static_assert(sizeof(CP_PROC_ID_ENTRY) == 12);

extern CP_PROC_ID_ENTRY *gCP_PROC_MAC_ID_LIST;
extern uint32_t gCP_PROC_MAC_ID_LIST_COUNT;

// CP_PROC_LAUNCH modes and flags.
enum : uint32_t {
    CP_PROC_MODE_APP         = 0,   // launch the application
    CP_PROC_MODE_DOC         = 1,   // open the document with its default application
    CP_PROC_MODE_DOC_WITH_APP = 2,  // open the document with the given application
    CP_PROC_F_BACKGROUND     = 1,   // do not bring the new process to the front
};

// -> library process id; 0 for mode 1 and on failure. *err: 0 ok, 1 failed.
uint32_t CP_PROC_LAUNCH(const CP_FSSPEC *app, const CP_FSSPEC *doc, uint32_t mode, uint8_t *err, uint32_t flags);
int32_t _CP_PROC_LAUNCH_DOC(const CP_FSSPEC *doc);
int32_t _CP_PROC_MAC_LAUNCH_OR_PRINT_DOC(const CP_FSSPEC *doc, int32_t print);
int32_t _CP_PROC_MAC_LAUNCH_DOC_WITH_APP(const CP_FSSPEC *app, const CP_FSSPEC *doc, CP_PSN *psn, int32_t background);
int32_t _CP_PROC_MAC_ADD_PROC_ID_TO_LIST(uint32_t id, uint32_t psnHigh, uint32_t psnLow);
// With an application: the process running that file (as its program or
// as the script its interpreter runs). Without: the first process whose
// program's creator (or type) equals a non-zero one given; this process
// is of type 'APPL' with the application's creator.
int32_t CP_PROC_MAC_FIND_PROCESS(uint32_t type, uint32_t creator, const CP_FSSPEC *app, CP_PSN *psn);
// options bit 0: only the process's front window.
int32_t CP_PROC_SET_FRONT_PROCESS(uint32_t id, uint32_t options);
// Only http, https and file addresses are opened.
void CP_PROC_LAUNCH_WEBURL(const char *url);
int32_t CP_PROC_SHOW_FILE(const CP_FSSPEC *spec);

// This process's serial number; a process's from its pid ((0, 0) when it
// does not run).
CP_PSN CP_PROC_PSN_OF_PID(int32_t pid);

/*
 * Runs a program: argv[0] is a path, or a name looked up on PATH. Standard
 * input is /dev/null. waitMs: how long to wait for its end (-1: until it
 * ends); one still running afterwards is left to the reaper.
 * newSession starts it in a session of its own (programs that outlive us).
 * Returns its exit status (0..255) or a negative CP_PROC_RUN_*; *psn gets
 * its serial number and *spawnErr the errno of a failed start (both may
 * be null).
 */
enum : int32_t {
    CP_PROC_RUN_NOT_STARTED = -1,
    CP_PROC_RUN_RUNNING     = -2,   // still running when the wait ended
    CP_PROC_RUN_SIGNALLED   = -3,
};
int32_t _CP_PROC_RUN(const std::vector<std::string> &argv, int32_t waitMs, CP_PSN *psn, int32_t *spawnErr,
                     int32_t newSession);
// The same, with the program's standard output (its first 1 MB) in out
// once it ended or the wait did.
int32_t _CP_PROC_RUN_OUTPUT(const std::vector<std::string> &argv, int32_t waitMs, std::string &out);
