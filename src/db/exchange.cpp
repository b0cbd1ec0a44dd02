/*
 * exchange.cpp -- tab-delimited export. Each line is built whole and
 * written in one piece.
 */
#include "db/exchange.h"

#include <cstdio>
#include <string>

#include "core/filesio.h"
#include "core/memory.h"
#include "core/message.h"
#include "db/fieldtext.h"

NTM_FIELD *NTM_EXCHANGE_EXPORT_FIELDS(const NTM_CURS *c)
{
    if (!c || !c->desc.fields || c->desc.d.fieldCount == 0) {
        CP_CORE_ERRORC("NTM_EXCHANGE_EXPORT_FIELDS: no fields", -50, "export");
        return nullptr;
    }
    auto *copy = static_cast<NTM_FIELD *>(MEM_COPY_PTR(c->desc.fields, MEM_F_ALLOC));
    if (!copy) {
        CP_CORE_ERRORC("NTM_EXCHANGE_EXPORT_FIELDS: out of memory", -108, "export");
        return nullptr;
    }
    for (uint16_t i = 0; i < c->desc.d.fieldCount; i++) {
        const bool chosen = i > 0 && !(copy[i].flags & NTM_FIELD_F_HIDDEN);
        copy[i].flags = chosen ? copy[i].flags | NTM_FIELD_F_EXPORT : copy[i].flags & ~uint32_t(NTM_FIELD_F_EXPORT);
    }
    return copy;
}

// A length-prefixed text and its TAB, separators inside it as blanks.
static void addColumn(std::string &line, const uint8_t *text)
{
    for (uint32_t i = 1; i <= text[0]; i++) {
        const char ch = char(text[i]);
        line += ch == '\t' || ch == '\r' || ch == '\n' ? ' ' : ch;
    }
    line += '\t';
}

int32_t _NTM_EXCHANGE_EXPORT_TABDEL(NTM_CURS *c, int32_t set, const CP_FSSPEC *file, const NTM_FIELD *fields,
                                    uint16_t count, uint8_t cr, uint8_t lf)
{
    if (!c || !file || !fields) {
        CP_CORE_ERRORC("_NTM_EXCHANGE_EXPORT_TABDEL: no cursor, file or fields", -50, "export");
        return 0;
    }
    FT_FILEREF *w = nullptr;
    if (FT_W_OPEN_EXTENDED(file, NTM_EXCHANGE_TEXT_CREATOR, NTM_EXCHANGE_TEXT_TYPE, &w, 0, 0) != 1 || !w) {
        CP_CORE_ERRORC("_NTM_EXCHANGE_EXPORT_TABDEL: cannot make the file", -36, "export");
        return 0;
    }
    const std::string end = std::string(cr ? "\r" : "") + (lf ? "\n" : "");
    const uint32_t n = NTM_CURS_RECORD_COUNT(c, set);
    std::string line;
    bool ok = true;
    // Line 0 holds the names, line i + 1 record i.
    for (uint32_t row = 0; row <= n && ok; row++) {
        line.clear();
        for (uint16_t k = 0; k < count; k++) {
            if (!(fields[k].flags & NTM_FIELD_F_EXPORT)) continue;
            if (row == 0) {
                addColumn(line, fields[k].name);
            } else {
                uint8_t value[256];
                NTM_CURS_DATA_TO_STRING(c, set, fields[k].fieldId, row - 1, value);
                addColumn(line, value);
            }
        }
        line += end;
        ok = FT_W_WRITEOBJ(w, uint32_t(line.size()), line.data()) != 0;
    }
    if (!FT_W_CLOSE_EXTENDED(&w)) ok = false;
    if (!ok) {
        CP_CORE_ERRORC("_NTM_EXCHANGE_EXPORT_TABDEL: write failed", -36, "export");
        return 0;
    }
    return 1;
}
