/*
 * notice.cpp -- CP_NOTICE_: the handlers filled in, or the plain answers
 * when there are none.
 */
#include "core/notice.h"

#include "core/msgqueue.h"

CP_NOTICE_HANDLERS gCP_NOTICE_HANDLERS;

namespace {
const CP_NOTICE_HANDLERS &sHandlers = gCP_NOTICE_HANDLERS;
} // namespace

int16_t CP_NOTICE_BUSY(int16_t cursor) { return sHandlers.busy ? sHandlers.busy(cursor) : 0; }

void CP_NOTICE_BUSY_END(int16_t cursor)
{
    if (sHandlers.busyEnd) sHandlers.busyEnd(cursor);
}

uint32_t CP_NOTICE_PROGRESS(const uint8_t *text, const uint8_t *title)
{
    return sHandlers.progress ? sHandlers.progress(text, title) : 0;
}

void CP_NOTICE_PROGRESS_TEXT(uint32_t id, const uint8_t *text)
{
    if (id && text && sHandlers.progressText) sHandlers.progressText(id, text);
}

void CP_NOTICE_PROGRESS_DRAW(uint32_t id, double total, double done)
{
    if (id && sHandlers.progressDraw) sHandlers.progressDraw(id, total, done);
}

void CP_NOTICE_PROGRESS_END(uint32_t *id)
{
    if (!id || !*id) return;
    if (sHandlers.progressEnd) sHandlers.progressEnd(*id);
    *id = 0;
}

void CP_NOTICE_MESSAGE(const uint8_t *text, uint32_t seconds)
{
    if (!text) return;
    if (sHandlers.message) sHandlers.message(text, seconds);
    else CP_CORE_MESSAGE(text, 0, nullptr, nullptr, 0, CP_MSG_LEVEL_MESSAGE);
}
