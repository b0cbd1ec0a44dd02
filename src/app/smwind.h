/*
 * smwind.h -- the system-message window's messages: the queue of records
 * waiting to be shown (first in, first out), the history of the last 100
 * (newest first), waiting for OK, blinking and the automatic OK.
 *
 * Type rules:
 *   type  shown to              error (red, blinking)  waits for OK
 *   1     every client          yes                    yes
 *   2     every client          no                     no
 *   3     the addressed client  yes                    yes
 *   4     the addressed client  no                     no
 *   5     the addressed client  no                     yes
 *
 * Invariants:
 *  (1) While waiting, nothing further is shown; OK (pressed, or pressed by
 *      the idle 30 seconds after showing) ends the wait and shows what
 *      queued up meanwhile.
 *  (2) historyCount <= KELDCLM_SMW_HISTORY; history[0] is the newest.
 *  (3) blinkCount is non-zero only while waiting.
 *
 * Times are ticks of 1/60 second, handed in by the caller. Main thread
 * only.
 */
#pragma once
#include <cstdint>
#include <deque>

#include "app/sysmess.h"

enum : uint32_t {
    KELDCLM_SMW_HISTORY = 100,
    KELDCLM_SMW_BLINKS = 19,
    KELDCLM_SMW_BLINK_TICKS = 30,
    KELDCLM_SMW_OK_TICKS = 30 * 60,
    KELDCLM_SMW_MIN_WIDTH = 500,
    KELDCLM_SMW_MIN_FULL_HEIGHT = 180,
    KELDCLM_SMW_SHORT_HEIGHT = 55,
};

struct KELDCLM_SMW {
    uint32_t clientId;                  // this workstation's client id
    std::deque<KELDACM_SYS_MESS> queue;
    KELDACM_SYS_MESS history[KELDCLM_SMW_HISTORY];
    uint32_t historyCount;
    uint8_t waiting;
    uint8_t keepOpen;
    uint32_t blinkCount;
    uint32_t blinkDeadline;
    uint32_t okDeadline;
    // Called when the shown message changed or its highlight did
    // (highlighted while the blink count is odd); and when a message
    // starts to wait (bring the window to the front, disable the menu
    // bar) or stops (enable it, hide unless keepOpen). May be null.
    void (*redraw)(KELDCLM_SMW *smw, int32_t highlighted);
    void (*waitChanged)(KELDCLM_SMW *smw, int32_t waiting);
    void *user;
};

void KELDCLM_SMW_INIT(KELDCLM_SMW *smw, uint32_t clientId);

uint32_t _KELDCLM_SYS_MESS_IS_ERROR(uint32_t type);
int32_t _KELDCLM_SYS_MESS_IS_WAIT_FOR_OK(uint32_t type);
int32_t _KELDCLM_SYS_MESS_IS_FOR_CLIENT(const KELDCLM_SMW *smw, const KELDACM_SYS_MESS *rec);

void _KELDCLM_SYS_MESS_QUEUE_MESSAGE(KELDCLM_SMW *smw, const KELDACM_SYS_MESS *rec);
// 1 when a message was shown; 0 when the queue is empty or one waits.
int32_t _KELDCLM_SYS_MESS_SHOW_NEXT_MESSAGE(KELDCLM_SMW *smw, uint32_t now);

// A record of event 3336: queued when for this client, then queued
// messages shown until one waits.
void KELDCLM_SMW_RECEIVE(KELDCLM_SMW *smw, const KELDACM_SYS_MESS *rec, uint32_t now);
// The window's idle: the automatic OK and the blink steps.
void KELDCLM_SMW_IDLE(KELDCLM_SMW *smw, uint32_t now);
// The OK button.
void KELDCLM_SMW_OK(KELDCLM_SMW *smw, uint32_t now);
// A close request: 1 refused (beeps) while waiting, 0 the window may hide.
int32_t KELDCLM_SMW_CLOSE(KELDCLM_SMW *smw);
void KELDCLM_SMW_CLEAR_HISTORY(KELDCLM_SMW *smw);

struct KELDCLM_SMW_RECT {
    int32_t left, top, right, bottom;
};
// Whether a window of that frame is out of sight on that screen.
int32_t _KELDCLM_SYS_MESS_WIND_IS_OUT_OF_SIGHT(const KELDCLM_SMW_RECT &window, const KELDCLM_SMW_RECT &screen);
// The window's size rule: width at least 500; a height under 180 shows
// only the message area and OK (55).
void KELDCLM_SMW_SIZE_RULE(int32_t *width, int32_t *height);
