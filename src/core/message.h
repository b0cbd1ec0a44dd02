/*
 * message.h -- filing the messages of the queue (core/msgqueue.h, where
 * every module reports through CP_CORE_MESSAGE / CP_CORE_ERROR): the error
 * list, the error window's data and the error log.
 *
 * The core's idle hook files one queued message per pass on the main thread:
 *
 *   line    "ddmmyyyy HH:MM:SS:FF.mmm - text [code] - information in location"
 *           (the code only when not 0, the rest only when not empty),
 *           at most 255 characters;
 *   1. offered to the application hook (code 15); non-zero ends the filing;
 *   2. the error window is made or shown (errors show a hidden one);
 *   3. the error list keeps the last 500 distinct messages; a repeat of the
 *      last entry only counts up;
 *   4. negative codes go to the system log;
 *   5. the error log (core/log.h) gets the line and "\r" when the code is
 *      negative, flag 4 is given or log-everything is on, unless flag 8 is
 *      given.
 *
 * Texts are length-prefixed; the ...C variants take zero-terminated texts.
 * Filing, the list, the window and the logs are main-thread only.
 */
#pragma once
#include <cstdint>

#include "core/log.h"
#include "core/msgqueue.h"
#include "core/types.h"

struct CPWIND;


// CP_CORE_ERROR while filing is possible, then a hex dump of the data into
// the error window's text when the window is there and switched on.
void CP_CORE_DEBUG(const uint8_t *text, int32_t code, const uint8_t *info, const void *data, uint32_t length);
// Appends text (and "\r" with newline) to the error window's text.
void CP_CORE_DEBUG_TEXT(const char *text, uint32_t length, int32_t newline);

// Switches the error window on or off (nothing before the core exists).
void CP_CORE_ERROR_WIND_SETUP(int32_t on);
// Disposes the error log, stores the flag and opens a new log.
void CP_CORE_ERROR_FILE_SETUP(const CP_LOG_SETTINGS *settings, int32_t logEverything);

// Main thread: takes the oldest waiting message and files it.
void _CP_CORE_ERROR_IDLE(void);
// Files one message.
void _CP_CORE_ERROR_PUSH(const CP_CORE_MSG *msg);
// Closes the error window and the error log (core exit).
void _CP_CORE_ERROR_KILL(void);

// The log line of a message (length-prefixed, at most 255 characters).
void CP_CORE_MSG_LINE(const CP_CORE_MSG *msg, uint8_t *line);

/* ---- the error list, for the error window ------------------------------------ */
uint16_t CP_CORE_ERROR_LIST_COUNT(void);
// Entry i (0 the oldest), or null.
const CP_CORE_MSG *CP_CORE_ERROR_LIST_GET(uint16_t i);
// Empties the list (the window's context menu and its clear button).
void CP_CORE_ERROR_LIST_CLEAR(void);
// While paused no message is filed.
void CP_CORE_ERROR_PAUSE(int32_t paused);
int32_t CP_CORE_ERROR_PAUSED(void);

// What changed since the window's idle last looked; it clears them.
struct CP_CORE_ERROR_CHANGES {
    uint8_t shifted;        // the oldest entry was dropped: redraw everything
    uint8_t countChanged;   // an entry was appended
    uint8_t lastChanged;    // the last entry counted a repeat
};
extern CP_CORE_ERROR_CHANGES gCP_CORE_ERROR_CHANGES;

/*
 * Filled by the GUI, which owns the error window; a null entry is not there
 * (no window). syslogLine defaults to the system log.
 */
struct CP_CORE_ERROR_HANDLERS {
    void (*createWindow)(void);                    // makes ap.errorWindow, or leaves it null
    int32_t (*windowVisible)(CPWIND *w);
    void (*showWindow)(CPWIND *w);
    void (*killWindow)(CPWIND *w);
    void (*appendText)(const char *text, uint32_t length);   // TW_ADD_BUF to the window's text
    void (*syslogLine)(const char *ident, const char *line);
};
extern CP_CORE_ERROR_HANDLERS gCP_CORE_ERROR_HANDLERS;
