/*
 * curshtml.cpp -- cursor records as HTML through the core's builder.
 *
 * A row is assembled whole in a temporary pointer block and appended to
 * the destination in one write, so a row that fails halfway leaves no
 * partial row behind. The block is freed on every path.
 */
#include "db/curshtml.h"

#include <cstdio>
#include <string>

#include "core/filesio.h"
#include "core/html.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/strings.h"
#include "db/fieldtext.h"

static const uint8_t kThAttr[] = "\x0E" "ALIGN = \"LEFT\"";
static const uint8_t kTableAttr[] = "\x11" "CELLPADDING = \"5\"";
static const uint8_t kTableBorderAttr[] = "\x1C" "BORDER=\"1\" CELLPADDING = \"5\"";
static const char kSpacerRow[] = "<TR><TD HEIGHT=\"15\"></TD></TR>\r\n";

namespace {
// A temporary block the builder appends to; freed when it goes.
struct Row {
    uint8_t *block = nullptr;
    ~Row() { MEM_DISPOSE_PTR(&block); }
    void *target() { return &block; }
};

// size = "N" as a builder attribute list.
void fontAttr(int16_t size, uint8_t *attr)
{
    char s[32];
    snprintf(s, sizeof s, "size = \"%d\"", size);
    STR_C2P(s, attr);
}
}  // namespace

// count bytes to the destination as they stand.
static int32_t put(FT_FILEREF *w, void *text, const void *bytes, uint32_t count)
{
    if (count == 0) return 1;
    if (w) {
        if (FT_W_WRITEOBJ(w, count, bytes)) return 1;
        CP_CORE_ERRORC("NTM_HTML: write failed", -36, "file");
        return 0;
    }
    if (text && MEM_INSERT_DATA(text, bytes, count, UINT32_MAX, MEM_F_ALLOC)) return 1;
    CP_CORE_ERRORC("NTM_HTML: cannot append to the block", -108, "memory");
    return 0;
}

static int32_t putRow(FT_FILEREF *w, void *text, Row &row)
{
    return put(w, text, row.block, row.block ? MEM_GET_SIZE_PTR(row.block) : 0);
}

// One cell's content, inside FONT when a size is given.
static int32_t cell(Row &row, const uint8_t *value, int16_t fontSize)
{
    if (fontSize != 0) {
        uint8_t attr[32];
        fontAttr(fontSize, attr);
        if (!CP_HTML_ADD_TAG_WITH_ATR(nullptr, row.target(), CP_HTML_FONT, attr)) return 0;
    }
    if (!CP_HTML_ADD_STR(nullptr, row.target(), value)) return 0;
    return fontSize == 0 || CP_HTML_ADD_TAG(nullptr, row.target(), CP_HTML_FONT_END);
}

int32_t NTM_HTML_DESC_TO_HTML_TABLE(NTM_CURS *c, FT_FILEREF *w, void *text, const uint32_t *ids, uint32_t count,
                                    int16_t fontSize, uint32_t options)
{
    (void)options;
    if (!c || !ids || c->desc.d.fieldCount == 0 || !c->desc.fields) {
        CP_CORE_ERRORC("NTM_HTML_DESC_TO_HTML_TABLE: no cursor, columns or fields", -50, "header row");
        return 0;
    }
    Row row;
    if (!CP_HTML_ADD_TAG(nullptr, row.target(), CP_HTML_TR)) return 0;
    for (uint32_t i = 0; i < count; i++) {
        const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, ids[i]);
        if (!f) {
            char info[32];
            snprintf(info, sizeof info, "field %08X", ids[i]);
            CP_CORE_ERRORC("NTM_HTML_DESC_TO_HTML_TABLE: no such field", -50, info);
            return 0;
        }
        if (!CP_HTML_ADD_TAG_WITH_ATR(nullptr, row.target(), CP_HTML_TH, kThAttr) || !cell(row, f->name, fontSize) ||
            !CP_HTML_ADD_TAG(nullptr, row.target(), CP_HTML_TH_END))
            return 0;
    }
    if (!CP_HTML_ADD_TAG(nullptr, row.target(), CP_HTML_TR_END) || !CP_HTML_NEWLINE(nullptr, row.target())) return 0;
    return putRow(w, text, row);
}

int32_t NTM_HTML_RECORD_TO_HTML_TABLE(NTM_CURS *c, FT_FILEREF *w, void *text, uint32_t index, int32_t sel,
                                      const uint32_t *ids, uint32_t count, int16_t fontSize)
{
    if (!c || !ids) {
        CP_CORE_ERRORC("NTM_HTML_RECORD_TO_HTML_TABLE: no cursor or columns", -50, "record row");
        return 0;
    }
    Row row;
    if (!CP_HTML_ADD_TAG(nullptr, row.target(), CP_HTML_TR)) return 0;
    for (uint32_t i = 0; i < count; i++) {
        STR255 value;
        NTM_CURS_DATA_TO_STRING(c, sel, ids[i], index, value);
        if (!CP_HTML_ADD_TAG(nullptr, row.target(), CP_HTML_TD) || !cell(row, value, fontSize) ||
            !CP_HTML_ADD_TAG(nullptr, row.target(), CP_HTML_TD_END))
            return 0;
    }
    if (!CP_HTML_ADD_TAG(nullptr, row.target(), CP_HTML_TR_END) || !CP_HTML_NEWLINE(nullptr, row.target())) return 0;
    return putRow(w, text, row);
}

int32_t NTM_HTML_CURSOR_TO_HTML_TABLE(NTM_CURS *c, FT_FILEREF *w, void *text, int32_t sel, const uint32_t *ids,
                                      uint32_t count, int16_t fontSize, uint32_t options)
{
    if (!c) {
        CP_CORE_ERRORC("NTM_HTML_CURSOR_TO_HTML_TABLE: no cursor", -50, "table");
        return 0;
    }
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, sel);
    if (n == 0) return 1;
    const uint8_t *attr = (options & NTM_HTML_OPT_BORDER) ? kTableBorderAttr : kTableAttr;
    if (!CP_HTML_ADD_TAG_WITH_ATR(w, text, CP_HTML_TABLE, attr) || !CP_HTML_NEWLINE(w, text)) return 0;
    if ((options & NTM_HTML_OPT_HEADER) && !NTM_HTML_DESC_TO_HTML_TABLE(c, w, text, ids, count, fontSize, options))
        return 0;
    for (uint32_t i = 0; i < n; i++) {
        if ((NTM_CURS_RECORD_GET_FLAGS(c, sel, i) & NTM_REC_F_HTML_SPACER) &&
            !put(w, text, kSpacerRow, sizeof kSpacerRow - 1))
            return 0;
        if (!NTM_HTML_RECORD_TO_HTML_TABLE(c, w, text, i, sel, ids, count, fontSize)) return 0;
    }
    return CP_HTML_ADD_TAG(w, text, CP_HTML_TABLE_END) && CP_HTML_NEWLINE(w, text);
}

int32_t NTM_HTML_CURSOR_TO_HTML_PAGE(NTM_CURS *c, FT_FILEREF *w, void *text, const uint8_t *title, int32_t sel,
                                     const uint32_t *ids, uint32_t count, int16_t fontSize, uint32_t options)
{
    if (!c || !ids || !title) {
        CP_CORE_ERRORC("NTM_HTML_CURSOR_TO_HTML_PAGE: no cursor, columns or title", -50, "page");
        return 0;
    }
    if (!CP_HTML_PAGE_BEGIN(w, text, title)) return 0;
    if ((options & NTM_HTML_OPT_HEADING) &&
        !(CP_HTML_ADD_TAG(w, text, CP_HTML_H3) && CP_HTML_ADD_STR(w, text, c->desc.d.name) &&
          CP_HTML_ADD_TAG(w, text, CP_HTML_H3_END)))
        return 0;
    // A page missing part of its table is a failure, not a shorter page.
    const int32_t table = NTM_HTML_CURSOR_TO_HTML_TABLE(c, w, text, sel, ids, count, fontSize, options);
    const int32_t end = CP_HTML_PAGE_END(w, text);
    return table && end;
}
