/*
 * textwin.h -- TW_: text windows, document windows holding one styled
 * text with scroll bars, the Font, Style, Size and File commands, saving
 * and a prompt to save changes on close; the modal text editor and the
 * about box built on them.
 *
 * A text window is made from a dialog whose item 1 holds the text editor,
 * item 2 the vertical and item 3 the horizontal scroll bar. Its class is
 * 'TWND' and its user data a TW_REC, made with the window and freed when
 * it is killed. Every call taking a window does nothing for a window that
 * is not a text window.
 *
 * A saved document: the text in the data stream (type 'TEXT', the
 * caller's creator), its styles as resource 'styl' 128 with an empty name
 * in the file's resource stream (platform/resfile.h).
 *
 * Invariants:
 *  (1) rec->textRect is item 1's rectangle inset by 2 and is the editor's
 *      view rectangle.
 *  (2) a read-only window's text is never marked changed.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"
#include "core/types.h"
#include "gui/wind.h"

struct CP_TEXTED;
struct N_SL;

// Called by the size hook after the built-in limits: (window, width in/out,
// height in/out).
typedef void (*TW_SIZE_PROC)(CPWIND *window, uint16_t *width, uint16_t *height);

constexpr uint32_t TW_CLASS = CP_FOURCC("TWND");

// Window flags the text windows use.
enum : uint32_t {
    TW_F_DOCUMENT = 0x1000,   // ask to save on close, focus on activation, page-width limit
    TW_F_CHANGED  = 0x2000,   // text changed since the last save
    TW_F_MODAL    = 0x8000,
};

struct TW_REC {
    N_SL *vBar;               // item 2
    N_SL *hBar;               // item 3
    int16_t textWidth;        // 1000 at creation; follows the window outside page mode
    CP_RECT textRect;         // item 1's rectangle inset by 2: the editor's view
    uint8_t readOnly;         // keys refused, never marked changed
    CP_FSSPEC docFile;        // its name is the document's name
    int16_t topMargin;        // pixels above the text (buttons, picture)
    TW_SIZE_PROC sizeProc;    // optional
    CP_WIND_HOOK userHook;    // optional; sees every message first
    void *refCon;             // the user hook's user data
    int16_t okButton, printButton, saveButton;   // modal editor and about box; 0 none
    CP_RGB hilite;            // the focus frame's colour
    CP_TEXTED *editor;
};

// Set while one of a text window's scroll bars is tracked.
extern uint8_t gINSCROLL;

CPWIND *TW_NEW(int16_t dlogID, uint32_t viewKind, CP_WIND_HOOK userHook, TW_SIZE_PROC sizeProc, void *refCon);
// The record of a text window, null for any other window.
TW_REC *TW_GET_REC(CPWIND *window);

void TW_CLEAR(CPWIND *window);
void TW_ADD_BUF(CPWIND *window, const void *text, uint32_t length);
void TW_ADD_STRING(CPWIND *window, const uint8_t *text);
int32_t TW_GET_SELECTION(CPWIND *window, uint32_t *start, uint32_t *end);
void TW_UPDATESCROLLS(CPWIND *window);
// 1 when saved or nothing needed saving; 0 cancelled or not written.
int32_t TW_SAVE(CPWIND *window, const CP_FSSPEC *spec, uint32_t creator);

// Menu commands on the frontmost text window.
void TW_FONTMENU(int16_t item);
void TW_STYLEMENU(int16_t item);
void TW_SIZEMENU(int16_t item);
void TW_FILEMENU(int16_t item);
void _TW_ADJUST_MENUS(void);

// text: address of the caller's memory block pointer; length: address of
// its text length. 1 when confirmed.
int32_t TW_DO_MODALTEXTEDIT_EXTENDED(uint8_t **text, uint32_t *length, uint32_t *selStart, uint32_t *selEnd,
                                     int32_t readOnly, int32_t withButtons, int32_t resizable,
                                     const uint8_t *title);
void TW_SHOW_HANDY_ABOUT(int16_t pictID, int16_t textID, const uint8_t *title);

// A choice in the Style, Size or Font menu for the front text window.
void TW_TEXT_MENUS(uint32_t menu, uint32_t item);
