/*
 * support.h -- helpers shared by the test programs.
 */
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A fresh process state for core tests: no core record, a zeroed
// application record and a new shell record (running, foreground).
void TEST_RESET_CORE(void);
// A new empty folder under the system's temporary folder.
std::string TEST_TEMP_DIR(const char *tag);
// Whole-file helpers; reading a missing file gives an empty vector.
std::vector<uint8_t> TEST_READ_FILE(const std::string &path);
void TEST_WRITE_FILE(const std::string &path, const std::vector<uint8_t> &bytes);
// A length-prefixed copy of a C string, kept alive for the test.
const uint8_t *TEST_PSTR(const char *s);
// Files every queued message (making the core record when there is none)
// and answers their log lines, one per line, in the order filed.
std::string TEST_FILED_MESSAGES(void);
// Polls f every 20 ms until it answers true (true) or seconds pass (false).
bool TEST_WAIT_UNTIL(const std::function<bool()> &f, double seconds);
