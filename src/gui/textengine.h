/*
 * textengine.h -- TE_: the styled text engine under the text editors.
 *
 * A TE_REC holds up to TE_MAX_TEXT characters of Windows Latin 1 text with
 * style runs (font number, face, size, colour), lays it out in lines that
 * wrap at the destination rectangle's width (a CR ends a line), shows it in
 * the view rectangle of one drawing context, and keeps a selection with a
 * blinking caret. Layout uses the text engine's advances (CP_FONTS_TEXT_WIDTH), so
 * what is measured is what is drawn.
 *
 * Coordinates are the context's local ones. The destination rectangle's
 * top-left is where line 0 starts; scrolling moves the destination
 * rectangle against the view rectangle.
 *
 * Layout is incremental: an edit re-breaks lines from the line before the
 * change until a line starts where an old one did (shifted by the edit);
 * the lines after it keep their breaks and heights. Drawing after an edit
 * covers only the changed lines unless the line count changed.
 *
 * Invariants:
 *  (1) runs[0].start == 0; run starts rise strictly and are < the length
 *      (an empty text keeps its one run); neighbouring runs differ in style.
 *  (2) lines[0].start == 0; starts rise; a text that is empty or ends in a
 *      CR has a last, empty line starting at the length.
 *  (3) 0 <= selStart <= selEnd <= length.
 *
 * Drawing happens only inside GDI_ENTER/GDI_LEAVE of the record's context,
 * with the port's foreground and background set to the owner's colours
 * (the background is what erasing uses). Main thread only.
 */
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/types.h"

struct CPGDI;

constexpr int32_t TE_MAX_TEXT = 32767;
constexpr uint16_t TE_MAX_SIZE = 127;   // the largest size a style scrap can set
// Ticks between caret blinks.
constexpr uint32_t TE_CARET_TICKS = 30;

// Style mode bits of TE_SET_STYLE.
enum : uint16_t {
    TE_DO_FONT  = 1,
    TE_DO_FACE  = 2,
    TE_DO_SIZE  = 4,
    TE_DO_COLOR = 8,
    TE_DO_ALL   = 15,
};

struct TE_STYLE {
    int16_t font;    // number of the font table
    uint16_t face;   // bold 1, italic 2, underline 4, ...
    uint16_t size;
    CP_RGB color;
};

struct TE_RUN {
    int32_t start;
    int32_t style;   // index into styles
};

struct TE_LINE {
    int32_t start;
    int32_t top;       // from the destination top
    int16_t height;
    int16_t ascent;
};

// Per style: metrics and the 256 advances, measured once.
struct TE_METRICS {
    int16_t ascent, descent, leading;
    int16_t adv[256];
};

// (local mouse point out) -> 0 when the button is up, 1 with a new point,
// 2 while down with no new point. Called repeatedly while a click is
// tracked.
typedef int32_t (*TE_MOUSE_PROC)(CP_POINT *local, void *data);

struct TE_REC {
    CP_RECT dest, view;
    CPGDI *gdi;
    std::string text;
    std::vector<TE_STYLE> styles;
    std::vector<TE_METRICS> metrics;
    std::vector<TE_RUN> runs;
    std::vector<TE_LINE> lines;
    int32_t selStart, selEnd;
    int32_t anchor;          // the fixed end while extending
    int32_t typingStyle;     // style for the next insertion at selStart, -1 none
    uint8_t active;
    uint8_t caretOn;
    uint8_t autoView;
    uint32_t caretTick;
    uint32_t lastClickTick;
    int32_t lastClickOffset;
};

// Life. The first style is `style`, or without one the port's current text
// settings and foreground colour.
TE_REC *TE_STYLE_NEW(const CP_RECT *dest, const CP_RECT *view, CPGDI *gdi, const TE_STYLE *style);
void TE_DISPOSE(TE_REC **te);

// Text.
void TE_SET_TEXT(TE_REC *te, const uint8_t *text, int32_t length);
void TE_INSERT(TE_REC *te, const uint8_t *text, int32_t length);
void TE_DELETE(TE_REC *te);
void TE_KEY(TE_REC *te, uint16_t key);
int32_t TE_LENGTH(const TE_REC *te);

// Selection and clicks.
void TE_SET_SELECT(TE_REC *te, int32_t start, int32_t end);
int32_t TE_GET_OFFSET(TE_REC *te, CP_POINT pt);
CP_POINT TE_GET_POINT(TE_REC *te, int32_t offset);
// Places the caret (or extends the selection) at pt, then follows the
// mouse while mouse() says the button is down; a second click at the same
// place within the double-click time selects the word.
void TE_CLICK(TE_REC *te, CP_POINT pt, int32_t extend, TE_MOUSE_PROC mouse, void *data);
// The selection's highlight as shown: one rectangle per line it covers,
// within the view rectangle. Empty without a visible selection.
std::vector<CP_RECT> TE_GET_HILITE_RGN(const TE_REC *te);
void TE_ACTIVATE(TE_REC *te);
void TE_DEACTIVATE(TE_REC *te);
void TE_IDLE(TE_REC *te);

// Styles. A range that is empty sets the style of the next insertion.
void TE_SET_STYLE(TE_REC *te, uint16_t mode, const TE_STYLE *style, int32_t redraw);
TE_STYLE TE_GET_STYLE(const TE_REC *te, int32_t offset, int16_t *lineHeight, int16_t *ascent);
// The 'styl' scrap of start..end (big-endian; see textengine.cpp).
std::vector<uint8_t> TE_GET_STYLE_SCRAP(const TE_REC *te, int32_t start, int32_t end);

// Clipboard (clipboard.h): 'TEXT' and 'styl'.
void TE_COPY(TE_REC *te);
void TE_CUT(TE_REC *te);
void TE_PASTE(TE_REC *te);
void TE_STYLE_PASTE(TE_REC *te);
// Replaces the selection by text styled by a 'styl' scrap (null: the
// insertion style); a scrap that is not well formed is ignored.
void TE_STYLE_INSERT(TE_REC *te, const uint8_t *text, int32_t length, const uint8_t *scrap, uint32_t scrapSize);

// Layout, scrolling and drawing.
void TE_CAL_TEXT(TE_REC *te);
int32_t TE_GET_HEIGHT(const TE_REC *te, int32_t endLine, int32_t startLine);
int32_t TE_LINE_COUNT(const TE_REC *te);
void TE_SET_RECTS(TE_REC *te, const CP_RECT *dest, const CP_RECT *view);
void TE_SCROLL(TE_REC *te, int32_t dh, int32_t dv);
void TE_AUTO_VIEW(TE_REC *te, int32_t on);
// Scrolls so that the selection's start shows (with auto-view on).
void TE_SEL_VIEW(TE_REC *te);
void TE_UPDATE(TE_REC *te, const CP_RECT *area);
