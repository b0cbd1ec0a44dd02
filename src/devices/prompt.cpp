/*
 * prompt.cpp -- the prompter layer (prompt.h): settings, the scroll
 * position over time, time codes and the calls handed to the type.
 */
#include "devices/prompt.h"

#include <cstring>

#include "core/byteorder.h"
#include "core/cpt.h"
#include "core/memory.h"
#include "core/msgqueue.h"
#include "core/smpte.h"
#include "core/strings.h"

// The entry with a null proc ends the table: the search in PROMPT_NEW stops on it, so a new type
// goes before it.
const PROMPT_TYPE gPRTR_TYPS[] = {
    {PROMPT_TYPE_QZT, "QZT Prompter", PROMPT_QZT_PROC},
    {0, "", nullptr},
};

PROMPT_WINDOW_HANDLERS gPROMPT_WINDOWS;

namespace {

constexpr const char *kDefaultFont = "Arial";
constexpr int32_t kErrNoType = -1;

float framesPerSecond()
{
    return SMPTE_GETIT()[SMPTE_GET_FORMAT()].perSecond;
}

// A null prompter answers 0, which is why most wrappers below pass theirs on without testing it.
uint32_t send(PROMPT *p, int32_t message, uintptr_t a, uintptr_t b)
{
    return p && p->proc ? p->proc(p, message, a, b) : 0;
}

// After any action the scroll goes on from where it stands now.
void rebase(PROMPT *p)
{
    // The base is the time of the last idle, not the present one: the position was worked out for
    // that moment, and the next idle adds what has passed since.
    p->baseTime = p->lastIdle;
    p->basePosition = p->position;
}

}  // namespace

void PROMPT_PREFS_TO_STORED(const PROMPT_PREFS *p, uint8_t out[PROMPT_PREFS_SIZE])
{
    // Clearing first gives the reserved byte a fixed value.
    memset(out, 0, PROMPT_PREFS_SIZE);
    CORE_PUT_BE16(out + PROMPT_SET_TYPE, p->type);
    CORE_PUT_BE16(out + PROMPT_SET_WIDTH, p->width);
    CORE_PUT_BE16(out + PROMPT_SET_HEIGHT, p->height);
    CORE_PUT_BE16(out + PROMPT_SET_TEXT_SIZE, p->textSize);
    CORE_PUT_BE16(out + PROMPT_SET_MARGIN, p->margin);
    memcpy(out + PROMPT_SET_FONT, p->font, PROMPT_FONT_SIZE);
    out[PROMPT_SET_HIDDEN] = p->hidden;
}

void PROMPT_PREFS_FROM_STORED(const uint8_t in[PROMPT_PREFS_SIZE], PROMPT_PREFS *p)
{
    memset(p, 0, sizeof *p);
    p->type = CORE_GET_BE16(in + PROMPT_SET_TYPE);
    p->width = CORE_GET_BE16(in + PROMPT_SET_WIDTH);
    p->height = CORE_GET_BE16(in + PROMPT_SET_HEIGHT);
    p->textSize = CORE_GET_BE16(in + PROMPT_SET_TEXT_SIZE);
    p->margin = CORE_GET_BE16(in + PROMPT_SET_MARGIN);
    memcpy(p->font, in + PROMPT_SET_FONT, PROMPT_FONT_SIZE);
    // The field holds the length byte and up to 31 characters, so a stored length of 40 is cut to
    // 31 and later readers stay inside the field.
    if (p->font[0] >= PROMPT_FONT_SIZE) p->font[0] = PROMPT_FONT_SIZE - 1;
    p->hidden = in[PROMPT_SET_HIDDEN];
}

void PROMPT_INIT_PREF(PROMPT_PREFS *prefs)
{
    if (!prefs) return;
    memset(prefs, 0, sizeof *prefs);
    prefs->type = PROMPT_TYPE_QZT;
    prefs->width = 720;
    prefs->height = 576;
    prefs->textSize = 80;
    prefs->margin = 40;
    STR_C2P(kDefaultFont, prefs->font);
}

int32_t PROMPT_EDIT_PREF(PROMPT_PREFS *prefs)
{
    if (!prefs || !gPROMPT_WINDOWS.editPrefs) return 0;
    return gPROMPT_WINDOWS.editPrefs(prefs) ? 1 : 0;
}

PROMPT *PROMPT_NEW(const uint8_t *name, const PROMPT_PREFS *prefs, PROMPT_HOOK hook, uintptr_t refcon)
{
    if (!prefs) return nullptr;
    PROMPT_TYPE_PROC proc = nullptr;
    for (const PROMPT_TYPE *t = gPRTR_TYPS; t->proc; t++)
        if (t->type == prefs->type) proc = t->proc;
    if (!proc) {
        char info[16];
        snprintf(info, sizeof info, "%u", unsigned(prefs->type));
        CP_CORE_ERRORC("[PROMPT] No prompter of that type", kErrNoType, info);
        return nullptr;
    }
    auto *p = static_cast<PROMPT *>(MEM_NEW_PTR(sizeof(PROMPT), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) return nullptr;
    p->prefs = *prefs;
    // The record comes cleared, so without a name this stays an empty string.
    if (name) STR_COPY_MAX(p->name, name, sizeof p->name - 1);
    p->hook = hook;
    p->refcon = refcon;
    p->proc = proc;
    p->lastIdle = p->baseTime = CP_DATE_GET_MSEC();
    p->stopped = 1;
    p->speed = 100;
    // Sent last, because the type already works from the settings and the name while it opens: the
    // built-in one sizes and titles its window with them.
    send(p, PROMPT_MSG_OPEN, 0, 0);
    return p;
}

void PROMPT_KILL(PROMPT **prompter)
{
    if (!prompter || !*prompter) return;
    // The type must release its own record while the prompter still exists.
    send(*prompter, PROMPT_MSG_CLOSE, 0, 0);
    MEM_DISPOSE_PTR(prompter);
}

void PROMPT_IDLE(PROMPT *p)
{
    if (!p) return;
    const uint32_t now = CP_DATE_GET_MSEC();
    if (p->speed != 0 && !p->stopped && now - p->lastIdle < PROMPT_GAP_MS) {
        // The position is worked out from the base each time, not added up idle by idle, so
        // fractions are not lost: at speed 100, 500 ms after the base, it is 100 x 120 x 500 /
        // 100000 = 60 units on.
        const double at = double(int64_t(p->basePosition)) +
                          double(p->speed) * PROMPT_UNITS_PER_SECOND * double(int64_t(now - p->baseTime)) / 100000.0;
        // Signed and wide, so that scrolling back past the start shows as a negative number
        // instead of wrapping round.
        const int64_t pos = int64_t(at);
        if (pos < 0) {
            p->position = 0;
            p->stopped = 1;
        } else if (pos > int64_t(p->length)) {
            p->position = p->length;
            p->stopped = 1;
        } else {
            p->position = uint32_t(pos);
        }
    }
    // The unsigned difference stays right when the millisecond counter wraps.
    if (now - p->baseTime >= PROMPT_REBASE_MS) {
        p->basePosition = p->position;
        p->baseTime = now;
    }
    // Set before the message, since the type takes lastIdle as the present time.
    p->lastIdle = now;
    send(p, PROMPT_MSG_IDLE, 0, 0);
}

int32_t PROMPT_SET_OUTPUT(PROMPT *p, void *window, int16_t element)
{
    return send(p, PROMPT_MSG_SET_OUTPUT, uintptr_t(uint16_t(element)), reinterpret_cast<uintptr_t>(window)) ? 1 : 0;
}

int32_t PROMPT_FILE_LOAD(PROMPT *p, uint32_t id, const CP_FSSPEC *file)
{
    // The built-in type answers with the file's id, so ids must not be 0 if the caller is to tell
    // success from refusal.
    return file && send(p, PROMPT_MSG_LOAD, id, reinterpret_cast<uintptr_t>(file)) ? 1 : 0;
}

int32_t PROMPT_FILE_LOAD_FROM_BUF(PROMPT *p, uint32_t id, const void *data, uint32_t size)
{
    if (!p || (!data && size)) return 0;
    // The type gets a block of its own to keep and free; the caller's data is only read and stays
    // the caller's.
    void *block = MEM_NEW_PTR(size, MEM_F_ALLOC);
    if (!block) return 0;
    if (size) memcpy(block, data, size);
    return int32_t(send(p, PROMPT_MSG_LOAD_BUF, id, reinterpret_cast<uintptr_t>(block))) > 0 ? 1 : 0;
}

int32_t PROMPT_FILE_SELECT(PROMPT *p, uint32_t id)
{
    return send(p, PROMPT_MSG_SELECT, id, 0) ? 1 : 0;
}

int32_t PROMPT_FILE_UNLOAD(PROMPT *p, uint32_t id)
{
    return send(p, PROMPT_MSG_UNLOAD, id, 0) ? 1 : 0;
}

int32_t PROMPT_CONTROL(PROMPT *p, int32_t action, const void *argument)
{
    if (!p) return 1;
    switch (action) {
    case PROMPT_ACT_TO_END:
        p->stopped = 1;
        p->position = p->length;
        break;
    case PROMPT_ACT_TO_START:
        p->stopped = 1;
        p->position = 0;
        break;
    case PROMPT_ACT_PLAY:
        p->stopped = 0;
        p->speed = 100;
        break;
    case PROMPT_ACT_PAUSE: p->stopped = 1; break;
    case PROMPT_ACT_SPEED:
        if (argument) {
            float f;
            // The argument is untyped, so it is copied out and needs no particular alignment. A
            // value of 25 gives 100 percent, and setting a speed also starts the scroll.
            memcpy(&f, argument, sizeof f);
            p->stopped = 0;
            p->speed = int16_t(f * 4.0f);
        }
        break;
    case PROMPT_ACT_PAGE:
        if (argument) {
            int16_t pages;
            memcpy(&pages, argument, sizeof pages);
            // Wide arithmetic lets a step back go below 0 before it is limited: from 300, one page
            // back is -276 and becomes 0.
            int64_t at = int64_t(p->position) + int64_t(pages) * PROMPT_PAGE;
            if (at < 0) at = 0;
            if (at > int64_t(p->length)) at = p->length;
            p->position = uint32_t(at);
        }
        break;
    case PROMPT_ACT_GOTO:
        if (argument) {
            uint32_t time;
            memcpy(&time, argument, sizeof time);
            p->position = _PROMPT_TIME_TO_POSITION(time);
        }
        break;
    default: break;
    }
    // Kept for the type, which passes it on as the "draw at once" flag when it refreshes its own
    // window.
    p->jump = action == PROMPT_ACT_SPEED || action == PROMPT_ACT_GOTO;
    rebase(p);
    return 1;
}

uint32_t _PROMPT_POSITION_TO_TIME(uint32_t position)
{
    // At 25 frames a second, position 240 is 240 x 25 / 120 = 50 frames, or two seconds. The
    // result depends on the time-code format set at the moment of the call.
    const float frames = float(position) * framesPerSecond() / float(PROMPT_UNITS_PER_SECOND);
    return SMPTE_FRAMES2TIME(uint32_t(frames));
}

uint32_t _PROMPT_TIME_TO_POSITION(uint32_t time)
{
    const SMPTERec t = SMPTE_FROM_WORD(time);
    const float fps = framesPerSecond();
    // The way back: 50 frames x 120 / 25 = 240. A format without a frame rate gives 0 instead of a
    // division by zero.
    return fps > 0 ? uint32_t(float(SMPTE_TIME2FRAMES(&t)) * float(PROMPT_UNITS_PER_SECOND) / fps) : 0;
}

int32_t PROMPT_GET_STATUS(PROMPT *p, uint32_t *position, uint32_t *length, uint32_t *state)
{
    if (!p) return 0;
    if (position) *position = _PROMPT_POSITION_TO_TIME(p->position);
    if (length) *length = _PROMPT_POSITION_TO_TIME(p->length);
    if (state) {
        *state = 0;
        // The caller's value was zeroed first, so it reads 0 if the type does not fill it in.
        send(p, PROMPT_MSG_STATE, 0, reinterpret_cast<uintptr_t>(state));
    }
    return 1;
}
