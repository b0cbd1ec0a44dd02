/*
 * support.h -- helpers shared by the test programs.
 *
 * The support comes in parts, one per folder that has state of its own: a
 * test program links the parts of its folder and those below it (see
 * tests/CMakeLists.txt), so a helper reaching into a higher folder fails to
 * link. Platform part (base.cpp): files, waits, the reset and the program's
 * main. Core part (core.cpp): the core's reset and its filed messages. Drawing
 * part (draw.cpp): the drawing contexts, pens and fonts. GUI part (gui.cpp):
 * windows, views and the GUI's tables. Communications part
 * (comm.cpp) and database part (db.cpp): what those layers hold with the
 * core's hooks, and the engines' tables of calls into the windows.
 * Database windows part (dbui.cpp): the windows registered with the
 * engine and the core's notices. App part (app.cpp): the modules' records
 * and the session's reset. App windows part (appgui.cpp): the application on
 * the headless harness.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct CP_FSSPEC;

/* ---------------------------------------------------------------- the reset */

// Layers of the process, the highest reset first.
enum : int32_t {
    TEST_LAYER_PLATFORM = 0,
    TEST_LAYER_CORE     = 1,
    TEST_LAYER_DRAW     = 2,
    TEST_LAYER_GUI      = 3,
    TEST_LAYER_COMM     = 4,
    TEST_LAYER_DB       = 5,
    TEST_LAYER_APP      = 6,
};
// A static one of these adds a layer's reset to TEST_RESET_PROCESS.
struct TEST_RESET_STEP {
    TEST_RESET_STEP(int32_t level, void (*fn)(void));
};
// Remembers a plain table's bytes as the process starts; each reset puts
// them back (handler tables, settings records). Call it at start-up.
void TEST_KEEP_START(void *p, size_t size);
// Returns the process to its starting state: every layer's reset, highest
// first (windows before the core, the core before the platform), then the
// kept tables. The test programs' main runs it after each test.
void TEST_RESET_PROCESS(void);

// Core part. A fresh core as a new process has it: no core record, a
// zeroed application record, a new shell record (running, foreground), no
// asynchronous records, no queued messages, resources not loaded yet, the
// core's tables as they started. Tests also call it to stage a new start.
void TEST_RESET_CORE(void);
// Core part. Files every queued message (making the core record when there
// is none) and answers their log lines, one per line, in the order filed.
std::string TEST_FILED_MESSAGES(void);
// Core part. The file panel's answer for a file at `path` (its folder must
// exist): the spec of that name in that folder; 1 when the folder is found.
int32_t TEST_PATH_SPEC(const std::string &path, CP_FSSPEC *spec);

// GUI part. Kills every window one by one with its elements' kill messages,
// so each kind releases what it holds (the exit path frees elements
// without them), and first the pane containers left on windows.
void TEST_KILL_WINDOWS(void);

/* ---------------------------------------------------------------- files and waits */

// A new empty folder under the system's temporary folder. One made while a
// test runs is removed with what it holds when that test ends; one made
// outside a test when the program ends (TEST_TEMP_DIRS_REMOVE).
std::string TEST_TEMP_DIR(const char *tag);
// Removes the folders made by TEST_TEMP_DIR during the test that ran
// (all: every one made so far).
void TEST_TEMP_DIRS_REMOVE(bool all);
// Whole-file helpers; reading a missing file gives an empty vector.
std::vector<uint8_t> TEST_READ_FILE(const std::string &path);
void TEST_WRITE_FILE(const std::string &path, const std::vector<uint8_t> &bytes);
// A length-prefixed copy of a C string, kept alive for the test.
const uint8_t *TEST_PSTR(const char *s);
// Polls f every 20 ms until it answers true (true) or seconds pass (false).
bool TEST_WAIT_UNTIL(const std::function<bool()> &f, double seconds);
// The calling thread's id in this process, for TEST_WAIT_ASLEEP.
int32_t TEST_THREAD_ID(void);
// Waits until the thread `tid` of this process is asleep in the kernel (a
// wait on a lock, a condition or a descriptor), not running: true; false
// when seconds pass first. How a test orders another thread after a wait
// without a sleep of its own.
bool TEST_WAIT_ASLEEP(int32_t tid, double seconds);

/* ------------------------------------------------------------- child programs */

// What a spawned child gets: descriptors for its standard input, output and
// error (-1: this process's own), a file for its error output instead, its
// own process group, environment entries that add to or replace ours, and
// the program file when it is not argv[0].
struct TEST_SPAWN_IO {
    int in = -1, out = -1, err = -1;
    std::string file;
    std::string errFile;
    bool ownGroup = false;
    std::vector<std::string> env;
};
// Starts argv (the file, or argv[0] looked up on the PATH when it has no slash) and
// answers its pid, or -1. Nothing of this process runs in the child: a fork
// that went on to allocate could hang on a lock another thread held.
int TEST_SPAWN(const std::vector<std::string> &argv, const TEST_SPAWN_IO &io = {});
// Runs argv to its end and reads its standard output as one "key rest"
// pair a line, by key (a line without a space is skipped): the golden
// records an outside encoder writes.
std::map<std::string, std::string> TEST_SPAWN_PAIRS(const std::vector<std::string> &argv);
// Bytes as lower-case hex digits, two a byte.
std::string TEST_HEX(const std::vector<uint8_t> &bytes);
