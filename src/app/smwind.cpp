/*
 * smwind.cpp -- the system-message window's messages.
 */
#include "app/smwind.h"

#include <cstring>

#include "core/tools.h"

enum : uint32_t {
    kTypeAllError = 1, kTypeAll = 2, kTypeClientError = 3, kTypeClient = 4, kTypeClientWait = 5,
};

void KELDCLM_SMW_INIT(KELDCLM_SMW *smw, uint32_t clientId)
{
    smw->clientId = clientId;
    smw->queue.clear();
    std::memset(smw->history, 0, sizeof smw->history);
    smw->historyCount = 0;
    smw->waiting = smw->keepOpen = 0;
    smw->blinkCount = smw->blinkDeadline = smw->okDeadline = 0;
    smw->redraw = nullptr;
    smw->waitChanged = nullptr;
    smw->user = nullptr;
}

uint32_t _KELDCLM_SYS_MESS_IS_ERROR(uint32_t type)
{
    return type == kTypeAllError || type == kTypeClientError ? uint32_t(KELDCLM_SMW_BLINKS) : 0u;
}

int32_t _KELDCLM_SYS_MESS_IS_WAIT_FOR_OK(uint32_t type)
{
    return type == kTypeAllError || type == kTypeClientError || type == kTypeClientWait;
}

int32_t _KELDCLM_SYS_MESS_IS_FOR_CLIENT(const KELDCLM_SMW *smw, const KELDACM_SYS_MESS *rec)
{
    if (rec->type == kTypeAllError || rec->type == kTypeAll) return 1;
    return rec->clientId == smw->clientId;
}

void _KELDCLM_SYS_MESS_QUEUE_MESSAGE(KELDCLM_SMW *smw, const KELDACM_SYS_MESS *rec) { smw->queue.push_back(*rec); }

static bool passed(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

int32_t _KELDCLM_SYS_MESS_SHOW_NEXT_MESSAGE(KELDCLM_SMW *smw, uint32_t now)
{
    if (smw->waiting || smw->queue.empty()) return 0;
    std::memmove(&smw->history[1], &smw->history[0], sizeof smw->history[0] * (KELDCLM_SMW_HISTORY - 1));
    smw->history[0] = smw->queue.front();
    smw->queue.pop_front();
    if (smw->historyCount < KELDCLM_SMW_HISTORY) smw->historyCount++;

    const uint32_t type = smw->history[0].type;
    smw->blinkCount = _KELDCLM_SYS_MESS_IS_ERROR(type);
    smw->waiting = uint8_t(_KELDCLM_SYS_MESS_IS_WAIT_FOR_OK(type));
    if (smw->redraw) smw->redraw(smw, smw->blinkCount & 1);
    if (smw->waiting) {
        smw->okDeadline = now + KELDCLM_SMW_OK_TICKS;
        if (smw->blinkCount) smw->blinkDeadline = now + KELDCLM_SMW_BLINK_TICKS;
        if (smw->waitChanged) smw->waitChanged(smw, 1);
        SYS_BEEP(1);
    }
    return 1;
}

static void showQueued(KELDCLM_SMW *smw, uint32_t now)
{
    while (_KELDCLM_SYS_MESS_SHOW_NEXT_MESSAGE(smw, now)) {
    }
}

void KELDCLM_SMW_RECEIVE(KELDCLM_SMW *smw, const KELDACM_SYS_MESS *rec, uint32_t now)
{
    if (_KELDCLM_SYS_MESS_IS_FOR_CLIENT(smw, rec)) _KELDCLM_SYS_MESS_QUEUE_MESSAGE(smw, rec);
    showQueued(smw, now);
}

void KELDCLM_SMW_IDLE(KELDCLM_SMW *smw, uint32_t now)
{
    if (!smw->waiting) return;
    if (passed(now, smw->okDeadline)) {
        KELDCLM_SMW_OK(smw, now);
        return;
    }
    if (smw->blinkCount && passed(now, smw->blinkDeadline)) {
        smw->blinkCount--;
        if (smw->redraw) smw->redraw(smw, smw->blinkCount & 1);
        smw->blinkDeadline = now + KELDCLM_SMW_BLINK_TICKS;
    }
}

void KELDCLM_SMW_OK(KELDCLM_SMW *smw, uint32_t now)
{
    if (!smw->waiting) return;
    smw->waiting = 0;
    smw->blinkCount = 0;
    if (smw->redraw) smw->redraw(smw, 0);
    if (smw->waitChanged) smw->waitChanged(smw, 0);
    showQueued(smw, now);
}

int32_t KELDCLM_SMW_CLOSE(KELDCLM_SMW *smw)
{
    if (!smw->waiting) return 0;
    SYS_BEEP(1);
    return 1;
}

void KELDCLM_SMW_CLEAR_HISTORY(KELDCLM_SMW *smw)
{
    std::memset(smw->history, 0, sizeof smw->history);
    smw->historyCount = 0;
}

int32_t _KELDCLM_SYS_MESS_WIND_IS_OUT_OF_SIGHT(const KELDCLM_SMW_RECT &w, const KELDCLM_SMW_RECT &s)
{
    return w.right < s.left + 100 || w.top < s.top || w.right > s.right + 50 || w.top > s.bottom - 40;
}

void KELDCLM_SMW_SIZE_RULE(int32_t *width, int32_t *height)
{
    if (*width < int32_t(KELDCLM_SMW_MIN_WIDTH)) *width = KELDCLM_SMW_MIN_WIDTH;
    if (*height < int32_t(KELDCLM_SMW_MIN_FULL_HEIGHT)) *height = KELDCLM_SMW_SHORT_HEIGHT;
}
