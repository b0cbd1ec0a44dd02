/*
 * notice.h -- CP_NOTICE_: what an engine shows the user while it works
 * (the busy cursor, a progress window, a short message), handed to the
 * handlers a user-interface layer registered at its start.
 *
 * Engines (comm, db) never include a GUI header: they call these, and
 * the controls fill gCP_NOTICE_HANDLERS in (CP_CONTROLS_REGISTER). With
 * a member unset, as in a server without a display, busy and progress go
 * nowhere and a message is queued on the core's message list.
 *
 * A progress notice is an id (0: none shown); it stays valid until
 * CP_NOTICE_PROGRESS_END. Main thread only.
 */
#pragma once
#include <cstdint>

struct CP_NOTICE_HANDLERS {
    // Shows cursor as the busy cursor; answers the one shown before.
    int16_t (*busy)(int16_t cursor);
    // Puts back a cursor (0: the arrow).
    void (*busyEnd)(int16_t cursor);
    // A progress window with its line of text and its title (null: the
    // window's own); its id, 0 when none could be shown.
    uint32_t (*progress)(const uint8_t *text, const uint8_t *title);
    void (*progressText)(uint32_t id, const uint8_t *text);
    // done of total (total > 0).
    void (*progressDraw)(uint32_t id, double total, double done);
    void (*progressEnd)(uint32_t id);
    // A message shown for seconds.
    void (*message)(const uint8_t *text, uint32_t seconds);
};

extern CP_NOTICE_HANDLERS gCP_NOTICE_HANDLERS;

int16_t CP_NOTICE_BUSY(int16_t cursor);
void CP_NOTICE_BUSY_END(int16_t cursor);
uint32_t CP_NOTICE_PROGRESS(const uint8_t *text, const uint8_t *title);
void CP_NOTICE_PROGRESS_TEXT(uint32_t id, const uint8_t *text);
void CP_NOTICE_PROGRESS_DRAW(uint32_t id, double total, double done);
// Ends the progress *id shows and sets *id to 0.
void CP_NOTICE_PROGRESS_END(uint32_t *id);
void CP_NOTICE_MESSAGE(const uint8_t *text, uint32_t seconds);
