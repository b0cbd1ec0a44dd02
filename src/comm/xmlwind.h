/*
 * xmlwind.h -- the XML document window: every document's tree view, shown
 * or hidden, with the selected element's text and attributes, and the
 * user's edits of them.
 *
 * Window 6003 (kind 7, class 'XMLw'): element 1 the tree, 2 the attribute
 * list with bars 3 and 4, 5 the content field, 6 and 7 the list's add and
 * remove buttons (with XML_F_EDIT_NAMES). The parser record is the
 * window's user data; the window's final message frees it.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/xmlparse.h"
#include "core/types.h"

struct CPELEMENT;
struct N_TV;

constexpr uint32_t XML_WIND_CLASS = CP_FOURCC("XMLw");
constexpr int16_t XML_WIND_DLOG = 6003;
constexpr int16_t XML_WIND_ICONS = 6003;    // 6003 .. 6008
constexpr uint16_t XML_WIND_MIN_WIDTH = 500;
constexpr uint16_t XML_WIND_MIN_HEIGHT = 200;

// Element indexes.
enum : uint16_t {
    XML_WE_TREE = 1, XML_WE_ATTRIBUTES, XML_WE_VBAR, XML_WE_HBAR, XML_WE_CONTENT, XML_WE_ADD, XML_WE_REMOVE,
};

extern const uint8_t kXML_CDATA_MARKER[];   // "*** CDATA section - not editable ***"

XML_PARSER *XML_REF_GET_BY_WIND(CPWIND *window);
void XML_WIND_UPDATE(XML_PARSER *parser);

// The window's hooks.
uint32_t _XML_PARSE_WIND_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                              uintptr_t b, void *parser);
uint32_t _XML_PARSE_WIND_CLEANUP_HOOK(CPWIND *window, uint16_t *width, uint16_t *height);
int32_t _XML_PARSE_TV_HOOK(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t b,
                           uintptr_t c, uint32_t data);
void _XML_PARSE_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);

// Used by the parser: makes the window (and with it the tree), shows it
// unless the document is hidden, and shows or hides it later.
int32_t _XML_WIND_NEW(XML_PARSER *parser);
void _XML_WIND_SHOW_NEW(XML_PARSER *parser);
int32_t _XML_WIND_VISIBLE(const XML_PARSER *parser);
void _XML_WIND_SET_VISIBLE(XML_PARSER *parser, bool visible);
// The selected item's text and attributes shown again.
void _XML_WIND_SHOW_SELECTION(XML_PARSER *parser);
