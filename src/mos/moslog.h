/*
 * moslog.h -- the newsroom driver's logs: one shared file, or one file
 * per connection, with message entries, status lines and new files at
 * the boundaries of the settings' period.
 *
 * A per-connection file is named from the NCS ID (first 7 characters),
 * the connection's kind ("_CL_", "_CU_", "_SL_", "_SU_") and the time it
 * was named ("yymmdd_HHMMSSFF.txt"); it lies in the folder of the
 * configured log file. A file is opened on its first write (emptied), gets
 * type 'TEXT' and creator 'ttxt', and begins with a "Log started" header.
 *
 * Periods 1 to 6 (any other counts as 1): hourly, every 2, 4, 6 and 12
 * hours, daily; a boundary is on the hour, midnight advancing the day.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>

#include "core/cpt.h"

struct MOS_CONNECTION;
struct MOS_DRIVER;

// The log file name of a connection named at `now`.
std::string _MOS_LOG_FILE_NAME(const uint8_t *ncsID, uint32_t kind, const CPT *now);
// The next boundary after `now` of a period.
void _MOS_LOG_NEXT_BOUNDARY(uint16_t period, const CPT *now, CPT *next);

// Text as it is into the connection's log (nothing with logging off).
void _MOS_LOG_TEXT(MOS_CONNECTION *c, const char *text, uint32_t length);
// A message entry: header (none for a continuation), then the text.
void _MOS_LOG_MESSAGE(MOS_CONNECTION *c, int32_t sent, int32_t heartbeat, int32_t continuation, const char *text,
                      uint32_t length);
// A status line (with the job-status option only).
void _MOS_LOG_STATUS(MOS_CONNECTION *c, const char *text);
// Names the connection's own file from now on (closing the old one).
void _MOS_LOG_NAME_SET(MOS_CONNECTION *c);
void _MOS_LOG_CLOSE(MOS_CONNECTION *c);
// The shared file ends ("Log stopped.") and closes.
void _MOS_LOG_SHARED_CLOSE(void);
// The new-file timer: armed at start, renames each connection's file at
// every boundary (logging and one file per connection on).
void _MOS_LOG_TIMER_ARM(MOS_DRIVER *driver);
void _MOS_LOG_IDLE(MOS_DRIVER *driver);
