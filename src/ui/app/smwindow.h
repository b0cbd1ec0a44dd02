/*
 * smwindow.h -- the system-message window of a logged-on client: the
 * current message in a two-line area with OK beside it, the last 100
 * messages in a list below (time, text, second text; errors in red).
 *
 * It lives from the logon to the logoff (smwind.h keeps its queue and
 * rules). A message that waits for OK brings it to the front, centred when
 * it is out of sight, disables the menu bar, beeps and, for an error,
 * blinks; OK, or 30 seconds, ends the wait, gives the front back to the
 * window that had it and hides the window unless it was opened by hand.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "gui/wind.h"

struct KELDCLM_SESSION;
struct KELDACM_SYS_MESS;

enum : uint32_t {
    KELDCLM_SMW_DLOG = 3435,
    KELDCLM_SMW_LAYER = 71,
    KELDCLM_SMW_CLASS = 0x534D5357,   // 'SMSW'
    KELDCLM_SMW_MENU = 3313,
    KELDCLM_SMW_WM_KEEP_OPEN = 8,     // window messages: shown, hidden
    KELDCLM_SMW_WM_CLOSE_OPEN = 9,
};
enum : int16_t {
    KELDCLM_SMW_E_AREA = 1,
    KELDCLM_SMW_E_OK = 2,
    KELDCLM_SMW_E_LIST = 3,
    KELDCLM_SMW_STR_TIME = 5,
    KELDCLM_SMW_STR_TITLE = 6,
    KELDCLM_SMW_STR_TEXT = 9,
    KELDCLM_SMW_STR_DETAIL = 10,
};
enum : uint32_t { KELDCLM_SMW_CMD_CLEAR = 1, KELDCLM_SMW_CMD_HIDE = 3 };

// Made by the logon, killed by the logoff.
int32_t KELDCLM_SYS_MESS_WIND_OPEN(KELDCLM_SESSION *s);
void KELDCLM_SYS_MESS_WIND_KILL(KELDCLM_SESSION *s);
// Shows the window of the logged-on client (the application came to the
// front).
void KELDCLM_SYS_MESS_WIND_SHOW(void);
// A message of this station itself: resource string (list, index) as its
// text, of the given type, for this client.
void KELDCLM_SYS_MESS_WIND_INSERT_LOCAL_MESSAGE(int16_t list, int16_t index, int32_t type);
// A record of event 3336 (host order). The 'mcli' module hands the events
// over: a hidden window hears no window events.
void KELDCLM_SYS_MESS_WIND_RECEIVE(const KELDACM_SYS_MESS *rec);

uint32_t _KELDCLM_SYS_MESS_WIND_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                     void *user);
uint32_t _KELDCLM_SYS_MESS_WIND_SIZE_HOOK(CPWIND *w, uint16_t *width, uint16_t *height);
