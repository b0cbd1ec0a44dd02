/*
 * prompt.h -- PROMPT_: prompters. A prompter shows a script that scrolls up
 * a screen at an adjustable speed. The layer keeps what every prompter has:
 * its settings, the scroll position and its speed over time, the position
 * as time code, and the calls that load, select and unload scripts; a
 * prompter type (a handler answering PROMPT_MSG_*) lays the text out and
 * draws it. The one type is the built-in "QZT Prompter" (PROMPT_QZT_PROC).
 *
 * The position is in pixels of the reference raster: at speed 100 it grows
 * by PROMPT_UNITS_PER_SECOND a second, so frames = position x frames per
 * second / PROMPT_UNITS_PER_SECOND.
 *
 * The settings, 44 bytes big-endian where they are stored (the start of a
 * prompter player's kind area):
 *   0 u16 type (1), 2 u16 reference width (32..2048, 720),
 *   4 u16 reference height (24..1536, 576), 6 u16 text size (0..256, 80),
 *   8 u16 margin (0..256, 40), 10 font name, length-prefixed, 32 bytes
 *   ("Arial"), 42 u8 the own window stays hidden, 43 reserved.
 *
 * Windows: the type's own window (dialog 2000), an element it draws into
 * and the settings dialog (1999) belong to the window storey, which fills
 * gPROMPT_WINDOWS; without it a prompter lays out and draws offscreen only.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/types.h"

struct PROMPT;
struct CPGDI;

constexpr uint32_t PROMPT_PREFS_SIZE = 44;
enum : uint32_t {
    PROMPT_SET_TYPE = 0,
    PROMPT_SET_WIDTH = 2,
    PROMPT_SET_HEIGHT = 4,
    PROMPT_SET_TEXT_SIZE = 6,
    PROMPT_SET_MARGIN = 8,
    PROMPT_SET_FONT = 10,
    PROMPT_SET_HIDDEN = 42,
};
constexpr uint32_t PROMPT_FONT_SIZE = 32;

struct PROMPT_PREFS {
    uint16_t type;
    uint16_t width, height;
    uint16_t textSize;
    uint16_t margin;
    uint8_t font[PROMPT_FONT_SIZE];
    uint8_t hidden;
    uint8_t reserved;
};
static_assert(sizeof(PROMPT_PREFS) == PROMPT_PREFS_SIZE);

// Limits of the settings dialog's fields.
constexpr uint16_t PROMPT_WIDTH_MIN = 32, PROMPT_WIDTH_MAX = 2048;
constexpr uint16_t PROMPT_HEIGHT_MIN = 24, PROMPT_HEIGHT_MAX = 1536;
constexpr uint16_t PROMPT_SIZE_MAX = 256, PROMPT_MARGIN_MAX = 256;

constexpr uint32_t PROMPT_UNITS_PER_SECOND = 120;
constexpr uint32_t PROMPT_PAGE = 576;            // reference pixels of one page (action 10)
constexpr uint32_t PROMPT_GAP_MS = 1000;         // an idle this late moves nothing
constexpr uint32_t PROMPT_REBASE_MS = 5000;

// Type messages: handler(prompter, message, a, b).
enum : int32_t {
    PROMPT_MSG_OPEN = 1,
    PROMPT_MSG_IDLE = 2,
    PROMPT_MSG_CLOSE = 3,
    PROMPT_MSG_SET_OUTPUT = 4,   // a element index (0 the whole view), b window (0 the own one)
    PROMPT_MSG_LOAD = 5,         // a file id, b const CP_FSSPEC *: the id or 0
    PROMPT_MSG_LOAD_BUF = 6,     // a file id, b a MEM_NEW_PTR block the type takes: the id
    PROMPT_MSG_SELECT = 7,       // a file id: the id, or 0
    PROMPT_MSG_UNLOAD = 8,       // a file id: the id, or 0
    PROMPT_MSG_STATE = 11,       // b uint32_t *: PROMPT_STATE_*
};
enum : uint32_t {
    PROMPT_STATE_NO_FILE = 1,
    PROMPT_STATE_SCROLLING = 2,
    PROMPT_STATE_STOPPED = 8,
};
// Actions of PROMPT_CONTROL and their argument.
enum : int32_t {
    PROMPT_ACT_TO_END = 3,
    PROMPT_ACT_TO_START = 4,
    PROMPT_ACT_PLAY = 5,
    PROMPT_ACT_PAUSE = 7,
    PROMPT_ACT_SPEED = 9,    // const float *: the speed is 4 x it percent
    PROMPT_ACT_PAGE = 10,    // const int16_t *: pages of PROMPT_PAGE, back when negative
    PROMPT_ACT_GOTO = 11,    // const uint32_t *: an SMPTE time value
};
// Owner hook messages.
enum : int32_t {
    PROMPT_HOOK_LOADED = 0,   // a file is laid out: its open is complete
};

typedef uint32_t (*PROMPT_TYPE_PROC)(PROMPT *prompter, int32_t message, uintptr_t a, uintptr_t b);
typedef void (*PROMPT_HOOK)(PROMPT *prompter, int32_t message, uint32_t fileId, uintptr_t refcon);

struct PROMPT_TYPE {
    uint16_t type;
    const char *name;
    PROMPT_TYPE_PROC proc;   // null ends the table
};
extern const PROMPT_TYPE gPRTR_TYPS[];

struct PROMPT {
    PROMPT_PREFS prefs;
    uint8_t name[64];
    PROMPT_HOOK hook;
    uintptr_t refcon;
    PROMPT_TYPE_PROC proc;
    void *typeData;          // the type's own record
    double basePosition;
    uint32_t position;       // reference pixels
    uint32_t length;         // the largest position, set when a file is selected
    int16_t speed;           // percent; negative scrolls back
    uint8_t stopped;
    uint8_t jump;            // the last control set speed or position: redraw at once
    uint32_t baseTime;       // CP_DATE_GET_MSEC
    uint32_t lastIdle;
};

// The window storey's side. `window` is the storey's own handle.
struct PROMPT_WINDOW_HANDLERS {
    // The own window (dialog 2000), hidden, its view width x height.
    void *(*openOwn)(PROMPT *prompter, int16_t width, int16_t height);
    void (*close)(void *window);
    void (*show)(void *window);
    void (*setTitle)(void *window, const uint8_t *title);
    // Element 0: the view's rectangle; else the element's. 0 when there is none.
    int32_t (*rect)(void *window, int16_t element, CP_RECT *out);
    // Puts the prompter's hook in front of the element's (on 1) or gives
    // the element its own back (on 0).
    void (*hookElement)(PROMPT *prompter, void *window, int16_t element, int32_t on);
    // The own window's view drawn again: at once (1) or when it can (0).
    void (*refresh)(void *window, int32_t now);
    // The offscreen copied into the element, stretched, where the window
    // and element allow it.
    void (*copyToElement)(PROMPT *prompter, void *window, int16_t element);
    // Dialog 1999; 1 when the user confirmed.
    int32_t (*editPrefs)(PROMPT_PREFS *prefs);
};
extern PROMPT_WINDOW_HANDLERS gPROMPT_WINDOWS;

void PROMPT_PREFS_TO_STORED(const PROMPT_PREFS *p, uint8_t out[PROMPT_PREFS_SIZE]);
void PROMPT_PREFS_FROM_STORED(const uint8_t in[PROMPT_PREFS_SIZE], PROMPT_PREFS *p);

void PROMPT_INIT_PREF(PROMPT_PREFS *prefs);
// The settings dialog; 0 without a window storey or when cancelled.
int32_t PROMPT_EDIT_PREF(PROMPT_PREFS *prefs);
// Null when the type is not in the table (or the table is empty) or
// memory fails. name may be null.
PROMPT *PROMPT_NEW(const uint8_t *name, const PROMPT_PREFS *prefs, PROMPT_HOOK hook, uintptr_t refcon);
void PROMPT_KILL(PROMPT **prompter);
void PROMPT_IDLE(PROMPT *prompter);
int32_t PROMPT_SET_OUTPUT(PROMPT *prompter, void *window, int16_t element);
int32_t PROMPT_FILE_LOAD(PROMPT *prompter, uint32_t id, const CP_FSSPEC *file);
int32_t PROMPT_FILE_LOAD_FROM_BUF(PROMPT *prompter, uint32_t id, const void *data, uint32_t size);
int32_t PROMPT_FILE_SELECT(PROMPT *prompter, uint32_t id);
int32_t PROMPT_FILE_UNLOAD(PROMPT *prompter, uint32_t id);
int32_t PROMPT_CONTROL(PROMPT *prompter, int32_t action, const void *argument);
// Position and length as SMPTE time values; any pointer may be null. 1.
int32_t PROMPT_GET_STATUS(PROMPT *prompter, uint32_t *position, uint32_t *length, uint32_t *state);

// Frames of the current time-code format for a position, and back.
uint32_t _PROMPT_POSITION_TO_TIME(uint32_t position);
uint32_t _PROMPT_TIME_TO_POSITION(uint32_t time);

/* ---- the built-in type ----------------------------------------------------------------------- */

constexpr uint16_t PROMPT_TYPE_QZT = 1;
constexpr uint32_t PROMPT_QZT_ATTR_DEFAULT = 0x0F;   // bright white on black
constexpr uint32_t PROMPT_QZT_LINE_MAX = 255;        // characters a line entry holds
constexpr uint32_t PROMPT_QZT_FILE_MAX = 16u << 20;  // bytes of a script file
constexpr uint32_t PROMPT_QZT_LAYOUT_MS = 2;         // layout time of an idle (at least a line)
constexpr uint32_t PROMPT_QZT_REDRAW_MS = 16;

uint32_t PROMPT_QZT_PROC(PROMPT *prompter, int32_t message, uintptr_t a, uintptr_t b);

// For the window storey and tests: the offscreen picture (null before the
// output is set), its scale, and a laid-out line of a loaded file.
CPGDI *PROMPT_QZT_OFFSCREEN(PROMPT *prompter);
uint16_t PROMPT_QZT_SCALE(const PROMPT *prompter);
struct PROMPT_QZT_LINE {
    uint32_t offset;
    uint8_t length;
    uint8_t attr;
};
// Lines laid out so far; -1 when no file has the id. line may be null.
int32_t PROMPT_QZT_GET_LINE(const PROMPT *prompter, uint32_t id, uint32_t index, PROMPT_QZT_LINE *line);
// The own window's and the element's wheel (signed delta) and click.
void PROMPT_QZT_WHEEL(PROMPT *prompter, int32_t delta);
void PROMPT_QZT_CLICK(PROMPT *prompter);
// A file is selected (the element's drawing is the prompter's).
int32_t PROMPT_QZT_HAS_SELECTION(const PROMPT *prompter);
