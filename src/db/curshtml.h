/*
 * curshtml.h -- a cursor's records as an HTML table or a whole page.
 *
 * Output goes to an open write file, or with a null file to the end of the
 * pointer block in the variable at `text` (the core builder's targets):
 * both give the same bytes. Columns are field ids in output order. A font
 * size of 0 writes plain cells; any other wraps each cell's content in
 * <FONT size=N>. Lines end with a CR.
 *
 * Every text (field, table and page names, cell values) is escaped by the
 * builder, so a value cannot open a tag of its own.
 */
#pragma once
#include <cstdint>

#include "db/cursor.h"

struct FT_FILEREF;

enum : uint32_t {
    NTM_HTML_OPT_BORDER = 0x1,    // table border
    NTM_HTML_OPT_HEADER = 0x2,    // a header row of field names
    NTM_HTML_OPT_HEADING = 0x4,   // the table name as a heading before the table
};
// A record whose header flags hold this bit gets a spacer row before it.
constexpr uint32_t NTM_REC_F_HTML_SPACER = 0x10000000;

// The header row; 0 when the cursor or ids are missing, the cursor has no
// fields, an id names no field of the cursor, or a write fails.
int32_t NTM_HTML_DESC_TO_HTML_TABLE(NTM_CURS *c, FT_FILEREF *w, void *text, const uint32_t *ids, uint32_t count,
                                    int16_t fontSize, uint32_t options);
// One record of list `sel` as a row; 0 on failure.
int32_t NTM_HTML_RECORD_TO_HTML_TABLE(NTM_CURS *c, FT_FILEREF *w, void *text, uint32_t index, int32_t sel,
                                      const uint32_t *ids, uint32_t count, int16_t fontSize);
// The whole list as a table; 1 without output for an empty list.
int32_t NTM_HTML_CURSOR_TO_HTML_TABLE(NTM_CURS *c, FT_FILEREF *w, void *text, int32_t sel, const uint32_t *ids,
                                      uint32_t count, int16_t fontSize, uint32_t options);
// The table inside a page titled `title` (length-prefixed); 0 when an
// argument is missing or any part of the page fails.
int32_t NTM_HTML_CURSOR_TO_HTML_PAGE(NTM_CURS *c, FT_FILEREF *w, void *text, const uint8_t *title, int32_t sel,
                                     const uint32_t *ids, uint32_t count, int16_t fontSize, uint32_t options);
