/*
 * xmlwind.h -- the XML document window: every document's tree shown in a
 * tree view, the window shown or hidden, with the selected element's text
 * and attributes, and the user's edits of them. CP_COMMUI_REGISTER hands
 * these to the parser (gXML_VIEW_HANDLERS), so every document made from
 * then on has its window.
 *
 * Window 6003 (kind 7, class 'XMLw'): element 1 the tree, 2 the attribute
 * list with bars 3 and 4, 5 the content field, 6 and 7 the list's add and
 * remove buttons (with XML_F_EDIT_NAMES). The window's record (XML_WIND)
 * is its user data; the window's final message frees it and the parser.
 *
 * The tree view mirrors the document's tree: each of its items names a
 * node by the node's handle (XML_NODE_HANDLE) and is made anew from the
 * document by XML_WIND_UPDATE, which keeps what was open and selected.
 * The user's edits change the document first; the view follows.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "comm/xmlparse.h"
#include "core/types.h"

#include "controls/rowview.h"

struct CPELEMENT;
struct N_TV;
struct N_TV_ITEM;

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

// The window's record.
struct XML_WIND {
    XML_PARSER *parser;
    N_TV *tree;                 // the document's tree as rows
    N_RV attributes;
    uint8_t editBuffer[256];
    uint8_t mirroring;          // 1 while XML_WIND_UPDATE makes the rows
};

XML_PARSER *XML_REF_GET_BY_WIND(CPWIND *window);
// The record of a parser's window, or null.
XML_WIND *XML_WIND_OF(const XML_PARSER *parser);
// The tree view made anew from the document, and drawn.
void XML_WIND_UPDATE(XML_PARSER *parser);
// The row item that names node, or null.
N_TV_ITEM *XML_WIND_ITEM_OF(XML_PARSER *parser, const XML_NODE *node);

// The window's hooks.
uint32_t _XML_PARSE_WIND_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                              uintptr_t b, void *parser);
uint32_t _XML_PARSE_WIND_CLEANUP_HOOK(CPWIND *window, uint16_t *width, uint16_t *height);
int32_t _XML_PARSE_TV_HOOK(N_TV *tree, int32_t code, N_TV_ITEM *item, uint32_t userWord, uintptr_t a, uintptr_t b,
                           uintptr_t c, uint32_t data);
void _XML_PARSE_RV_HOOK(N_RV *rv, uint16_t code, uint16_t row, uint16_t column, CP_RECT cell, uint32_t colour);

// The parser's calls (gXML_VIEW_HANDLERS): makes the window (and with it
// the tree view) and shows it unless the document is hidden; kills it;
// shows or hides it later.
int32_t _XML_WIND_NEW(XML_PARSER *parser);
void _XML_WIND_KILL(XML_PARSER *parser);
int32_t _XML_WIND_VISIBLE(const XML_PARSER *parser);
void _XML_WIND_SET_VISIBLE(XML_PARSER *parser, int32_t visible);
void _XML_WIND_SET_TITLE(XML_PARSER *parser, const uint8_t *title);
// The selected item's text and attributes shown again.
void _XML_WIND_SHOW_SELECTION(XML_PARSER *parser);
