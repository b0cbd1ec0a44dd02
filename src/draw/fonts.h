/*
 * fonts.h -- CP_FONTS_: the table of installed fonts, name lookup, line
 * heights, the font chooser, and the text engine the rasteriser draws with.
 *
 * The table lists the font families fontconfig knows, sorted by name under
 * the case-insensitive string order, built once on first use. A family's
 * number is what a port's textFont holds; number 0 is the default sans
 * serif face. The Mac face names the appearance and resources use
 * (Geneva, Chicago, Monaco, ...) are found too, as stand-ins drawn with an
 * installed free face of the same kind. Glyphs come from FreeType at 72 dpi, so a size in points is
 * a size in pixels; the text is Windows Latin 1.
 *
 * Threading: the table is main-thread only; the text engine serialises
 * itself, so offscreen buffers may measure and draw text on workers.
 */
#pragma once
#include <cstdint>

#include "core/types.h"

struct CPGDI;
struct RAS_PORT;

// gFONTS is a pointer block (MEM_NEW_PTR) of gFONT_COUNT entries.
struct CPFONT {
    uint8_t name[64];   // length-prefixed, at most 63 characters
    int16_t number;
};

extern CPFONT *gFONTS;
extern uint32_t gFONT_COUNT;

// The list chooser of the standard dialogs, registered from above:
// (title or null, index in/out, count, data, row procedure) -> 1 chosen.
// The watch cursor while fontconfig reads its caches (on 1, off 0), from
// the windows' foundation (CP_GUI_REGISTER); none without a display.
typedef void (*CP_FONTS_ROW_PROC)(CPGDI *gdi, void *data, int32_t index);
struct CP_FONTS_HANDLERS {
    int32_t (*askListItem)(const uint8_t *title, uint16_t *index, int32_t count, void *data,
                           CP_FONTS_ROW_PROC row);
    void (*watch)(int32_t on);
};
extern CP_FONTS_HANDLERS gCP_FONTS_HANDLERS;

// Glyphs are never made larger than this many pixels.
constexpr uint16_t CP_FONTS_MAX_PIXELS = 256;

// The text engine: text in a port's font (textFont, textFace, textSize).
// Advance width of len bytes (Windows Latin 1); 0 without a port, text or
// face.
int32_t CP_FONTS_TEXT_WIDTH(const RAS_PORT *port, const uint8_t *text, int32_t len);
// Draws at the pen location (baseline) in the foreground colour, underlined
// with face bit 4, and moves the pen by the advance.
void CP_FONTS_DRAW_TEXT(RAS_PORT *port, const uint8_t *text, int32_t len);
// The same for a text in an encoding (CONV_ENC_*, core/translation.h):
// its bytes drawn as the characters they stand for there.
int32_t CP_FONTS_TEXT_WIDTH_ENC(const RAS_PORT *port, const uint8_t *text, int32_t len, uint16_t encoding);
void CP_FONTS_DRAW_TEXT_ENC(RAS_PORT *port, const uint8_t *text, int32_t len, uint16_t encoding);
// Ascent, descent, widest advance and leading of the port's font; 0 each
// without a face. Any pointer may be null.
void CP_FONTS_INFO(const RAS_PORT *port, int16_t *ascent, int16_t *descent, int16_t *widMax, int16_t *leading);

const CPFONT *CP_FONTS_FIND_BY_NAME(const uint8_t *name);
// 1 when the font number names an installed family (0 is the system font).
int32_t CP_FONTS_KNOWN(int16_t number);
const CPFONT *CP_FONTS_FIND_BY_NAME_INDEX(const uint8_t *name, uint16_t *index);
// The family (UTF-8) a port's font number draws with; a Mac face name found
// by name draws with an installed face of its kind, and adds bold (1) to
// *style where its face is a bold one.
const char *CP_FONTS_FAMILY(int16_t number, uint16_t *style);
int16_t CP_FONTS_GET_HEIGHT(const CPFONT *font, uint16_t size);
const CPFONT *CP_FONTS_SELECT(const uint8_t *current);
void _CP_FONTS_INIT(void);
void _CP_FONTS_KILL(void);
int32_t _CP_FONTS_FIND_BY_NAME_BS(const void *key, const void *entry);
int32_t _CP_FONTS_CMP(int32_t a, int32_t b, void *table);
void _CP_FONTS_SWP(int32_t a, int32_t b, void *table);
void _CP_FONTS_SELECT_PICK(CPGDI *gdi, void *table, int32_t index);
