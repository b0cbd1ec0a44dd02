/*
 * texted.h -- CP_TEXTED_: text editors, the editable styled text areas of
 * text fields and text windows.
 *
 * An editor wraps a styled text record (gui/textengine.h) and adds what
 * the library needs around it: the view it draws into, the element it
 * belongs to, its colours (the appearance's text and field colours at
 * creation), its owner's key filter and change hook, the rule that at
 * most one editor is active, the 32000-character limit of inserted texts,
 * text conversion through the application hook (code 17 in, 18 out), the
 * drag of the selection, the Edit commands and the caret blink from the
 * GUI idle.
 *
 * Every operation on the text record runs in the editor's context: inside
 * GDI_ENTER/GDI_LEAVE of the view, with the port's foreground and
 * background saved, set to the editor's colours and restored.
 *
 * Invariants:
 *  (1) gTEXTEDS is an LLD list (core/memory.h); new editors go first.
 *  (2) at most one editor has active set; it is the one whose record is
 *      activated.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/types.h"
#include "gui/textengine.h"

struct CPVIEW;
struct CPELEMENT;
struct CPWIND;
struct CP_TEXTED;

// (editor, code, key or null, user data) -> answer; codes below.
typedef uint32_t (*CP_TEXTED_HOOK)(CP_TEXTED *ed, uint32_t code, uint16_t *key, void *userData);
enum : uint32_t {
    CP_TEXTED_H_KEYFILTER = 1,   // answer 1: the editor leaves the key alone; *key = 0 drops it
    CP_TEXTED_H_CHANGED   = 2,   // the text changed; key for typing, else null
};

// Mask bits of CP_TEXTED_SET_STYLE.
enum : uint32_t {
    CP_TEXTED_S_FONT   = 1,
    CP_TEXTED_S_SIZE   = 2,
    CP_TEXTED_S_FACE   = 4,
    CP_TEXTED_S_COLOR  = 8,
    CP_TEXTED_S_NODRAW = 16,
};

// Edit commands.
enum : int16_t {
    CP_TEXTED_CMD_COPY = 53, CP_TEXTED_CMD_PASTE, CP_TEXTED_CMD_CUT, CP_TEXTED_CMD_SELECTALL,
    CP_TEXTED_CMD_CLEAR, CP_TEXTED_CMD_UNDO,
};

// A text longer than this loses characters at its start as text is
// inserted (CP_TEXTED_SET_INSERT_TEXT).
constexpr uint32_t CP_TEXTED_LIMIT = 32000;

struct CP_TEXTED_STYLE {
    uint8_t fontName[64];   // length-prefixed
    uint16_t size;
    uint16_t face;          // low byte: bold 1, italic 2, underline 4, ...
    CP_RGB color;
};

struct CP_TEXTED {
    CP_TEXTED *next, *prev;
    CP_RECT viewRect;
    CPVIEW *view;           // cleared when found gone
    CPELEMENT *element;
    uint8_t active;
    CP_TEXTED_HOOK hook;
    uint8_t fontName[64];
    uint16_t size;
    uint16_t face;
    CP_RGB fore, back;
    void *userData;
    TE_REC *te;
};

extern CP_TEXTED *gTEXTEDS;

// Life and lookup.
CP_TEXTED *CP_TEXTED_NEW(CPVIEW *view, CPELEMENT *element, CP_RECT rect, const uint8_t *fontName, uint16_t face,
                         uint16_t size, uint32_t allocFlags, CP_TEXTED_HOOK hook, void *userData);
void CP_TEXTED_KILL(CP_TEXTED *ed);
CP_TEXTED *CP_TEXTED_FIND_BY_ELEMENT(const CPELEMENT *element);
CP_TEXTED *CP_TEXTED_GET_THE_ONE(CPWIND **window);

// Text.
uint32_t CP_TEXTED_COUNT_TEXT(const CP_TEXTED *ed);
void CP_TEXTED_GET_TEXT(const CP_TEXTED *ed, uint8_t *buffer, uint32_t length, uint32_t offset);
void CP_TEXTED_SET_TEXT(CP_TEXTED *ed, const uint8_t *text, uint32_t length);
void CP_TEXTED_SET_TEXT_NO_DRAW(CP_TEXTED *ed, const uint8_t *text, uint32_t length);
void CP_TEXTED_SET_INSERT_TEXT(CP_TEXTED *ed, const uint8_t *text, uint32_t length, uint32_t position);
// The same with the inserted characters styled by a 'styl' scrap (null:
// as CP_TEXTED_SET_INSERT_TEXT).
void CP_TEXTED_SET_INSERT_STYLED(CP_TEXTED *ed, const uint8_t *text, uint32_t length, uint32_t position,
                                 const void *scrap, uint32_t scrapSize);
void CP_TEXTED_SET_ALIGNMENT(CP_TEXTED *ed, int16_t alignment);

// Selection, style and scrolling.
int32_t CP_TEXTED_GET_SELECTION(const CP_TEXTED *ed, uint32_t *start, uint32_t *end);
void CP_TEXTED_SET_SELECTION(CP_TEXTED *ed, uint32_t start, uint32_t end);
void CP_TEXTED_SET_STYLE(CP_TEXTED *ed, uint32_t start, uint32_t end, CP_TEXTED_STYLE style, uint32_t mask);
void CP_TEXTED_GET_STYLE(const CP_TEXTED *ed, int16_t offset, CP_TEXTED_STYLE *style);
void CP_TEXTED_GET_BOX_SIZE(const CP_TEXTED *ed, uint16_t *width, uint16_t *height);
void CP_TEXTED_GET_SCROLL(const CP_TEXTED *ed, uint16_t *h, uint16_t *v);
void CP_TEXTED_GET_SCROLL_MAX(const CP_TEXTED *ed, uint16_t *h, uint16_t *v);
void CP_TEXTED_SET_SCROLL(CP_TEXTED *ed, int32_t h, uint32_t v);
void CP_TEXTED_SET_VIEW_RECT(CP_TEXTED *ed, const CP_RECT *rect);

// Focus, clicks, drawing and commands.
void CP_TEXTED_FOCUS(CP_TEXTED *ed);
void CP_TEXTED_DEFOCUS(CP_TEXTED *ed);
int32_t CP_TEXTED_CLICK(CP_TEXTED *ed, CP_POINT local);
void CP_TEXTED_DRAW(CP_TEXTED *ed);
void CP_TEXTED_EDIT(CP_TEXTED *ed, int16_t command);
int32_t _CP_TEXTED_CMD(int16_t command);
int32_t _CP_TEXTED_KEY(uint16_t *key);
void _CP_TEXTED_IDLE(void);
