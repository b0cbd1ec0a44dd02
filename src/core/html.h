/*
 * html.h -- CP_HTML_: a small HTML page builder; STR_HTML2TEXT: HTML
 * fragments to plain text; CP_STR_STRING_TO_WEBURL: typed addresses to
 * web addresses.
 *
 * Builder output goes to a target: an open file (write object, bytes at
 * its current position) or, with a null write object, appended to the
 * pointer block in the variable at `text` (a null variable starts a new
 * block; the block's size is the text length, no terminator). Lines end
 * with a single CR.
 *
 * Tags come from the builder's own table and are written as they stand.
 * Everything a caller supplies is escaped on the way out: text (& < > ")
 * and attribute values, which are quoted when they need it. So a builder
 * page is well-formed whatever the texts hold.
 *
 * Every builder call answers 1, or 0 when a write or an allocation fails
 * or an argument is unusable; a call that fails wrote nothing, except
 * CP_HTML_PAGE_END, which writes in two pieces.
 */
#pragma once
#include <cstdint>

struct FT_FILEREF;

// Tag indexes of the builder's table.
enum : int32_t {
    CP_HTML_SMILEY = 0,
    CP_HTML_A, CP_HTML_A_END, CP_HTML_BODY, CP_HTML_BODY_END, CP_HTML_BR, CP_HTML_DIV,
    CP_HTML_DIV_END, CP_HTML_EM, CP_HTML_EM_END, CP_HTML_FONT, CP_HTML_FONT_END,
    CP_HTML_H1, CP_HTML_H1_END, CP_HTML_H2, CP_HTML_H2_END, CP_HTML_H3, CP_HTML_H3_END,
    CP_HTML_H4, CP_HTML_H4_END, CP_HTML_H5, CP_HTML_H5_END, CP_HTML_H6, CP_HTML_H6_END,
    CP_HTML_HEAD, CP_HTML_HEAD_END, CP_HTML_HR, CP_HTML_HTML, CP_HTML_HTML_END,
    CP_HTML_I, CP_HTML_I_END, CP_HTML_IMG, CP_HTML_TABLE, CP_HTML_TABLE_END,
    CP_HTML_TD, CP_HTML_TD_END, CP_HTML_TH, CP_HTML_TH_END, CP_HTML_TITLE,
    CP_HTML_TITLE_END, CP_HTML_TR, CP_HTML_TR_END,
    CP_HTML_TAG_COUNT,
};

// count bytes of text, escaped; 0 for null bytes, 1 without output for 0.
int32_t CP_HTML_ADD_BUF(FT_FILEREF *w, void *text, const void *bytes, uint32_t count);
// A length-prefixed text, escaped; 0 for null.
int32_t CP_HTML_ADD_STR(FT_FILEREF *w, void *text, const uint8_t *s);
int32_t CP_HTML_ADD_TAG(FT_FILEREF *w, void *text, int32_t tag);
// The tag with attributes before its '>': `attributes` (length-prefixed)
// is a list of name or name=value items, values bare or quoted ("" or '').
// A value is written bare when that is safe, else quoted and escaped:
// CP_HTML_IMG with SRC=a.gif gives <IMG SRC=a.gif>. 0 for a malformed list.
int32_t CP_HTML_ADD_TAG_WITH_ATR(FT_FILEREF *w, void *text, int32_t tag, const uint8_t *attributes);
int32_t CP_HTML_NEWLINE(FT_FILEREF *w, void *text);
// <HTML> <HEAD> <TITLE>title</TITLE> </HEAD> <BODY>, each line ending CR.
int32_t CP_HTML_PAGE_BEGIN(FT_FILEREF *w, void *text, const uint8_t *title);
// </BODY> CR </HTML>.
int32_t CP_HTML_PAGE_END(FT_FILEREF *w, void *text);

// Converts an HTML fragment to plain text in place (it never grows). With
// a null length the text is zero-terminated; else *length gives its bytes
// and receives the new length. A zero byte follows the result: the
// storage must hold one byte more than the text. Characters are Windows
// Latin 1; UTF-8 sequences of the common kinds are decoded.
void STR_HTML2TEXT(char *text, int32_t *length);

// A new pointer block with the web address for a typed one (zero-
// terminated): the scheme prefix is added unless the text begins with it,
// and every byte outside the URL-safe set is percent-encoded (blanks as
// %20). Null for a null or empty text or when memory runs out.
char *CP_STR_STRING_TO_WEBURL(const char *s);
