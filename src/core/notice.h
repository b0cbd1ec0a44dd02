/*
 * notice.h -- what an engine tells the user without knowing whether a
 * screen is there: the progress of a long run, the busy pointer, an alert.
 *
 * Engines (communications, the database) call these and include no GUI
 * header. A UI folder fills gCP_NOTICE_HANDLERS in its register function
 * to show them: a progress window, the pointer, an alert dialog. Without
 * it (a server, a test of the engine alone):
 *   - progress is written to the error log: a line when it opens, one at
 *     each further tenth of the total it passes, one when it closes;
 *   - the busy pointer is nothing (CP_BUSY_GET answers 0);
 *   - an alert is only queued.
 * An alert is always queued with CP_CORE_MESSAGE (so the log has it), and
 * shown as well where the handler is.
 *
 * A progress record lives from CP_PROGRESS_OPEN to CP_PROGRESS_CLOSE; the
 * calls take a null record and do nothing with it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

// One running progress (opaque).
struct CP_PROGRESS;

// Filled by the UI; a null entry is not there.
struct CP_NOTICE_HANDLERS {
    // The shown progress for a title, or null when it cannot be shown.
    void *(*progressOpen)(const uint8_t *title);
    void (*progressText)(void *shown, const uint8_t *text);
    void (*progressDraw)(void *shown, double total, double done);
    void (*progressClose)(void *shown);
    // The pointer: the one shown, show pointer id, back to the arrow.
    uint16_t (*busyGet)(void);
    void (*busySet)(int16_t id);
    void (*busyReset)(void);
    // Shows the text (length-prefixed) and waits for the user.
    void (*alert)(const uint8_t *text);
};
extern CP_NOTICE_HANDLERS gCP_NOTICE_HANDLERS;

// Progress of a run titled `title` (length-prefixed); null when no memory.
CP_PROGRESS *CP_PROGRESS_OPEN(const uint8_t *title);
// The line under the title (length-prefixed).
void CP_PROGRESS_TEXT(CP_PROGRESS *p, const uint8_t *text);
// done of total (total > 0).
void CP_PROGRESS_DRAW(CP_PROGRESS *p, double total, double done);
void CP_PROGRESS_CLOSE(CP_PROGRESS *p);
// The progress records still open (tests).
uint32_t _CP_PROGRESS_OPEN_COUNT(void);
// Frees every record still open without telling the UI (core reset).
void _CP_PROGRESS_RESET(void);

uint16_t CP_BUSY_GET(void);
void CP_BUSY_SET(int16_t id);
void CP_BUSY_RESET(void);

// text (length-prefixed), or with text null entry `index` of string list
// `listID`: queued as a message of code 0 with location "alert", then
// shown where the UI is.
void CP_NOTICE_ALERT(const uint8_t *text, int16_t listID, int16_t index);
