/*
 * exchange.cpp -- tab-delimited export. Each line is built whole and
 * written in one piece.
 */
#include "db/exchange.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/print.h"
#include "core/files.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/message.h"
#include "db/curshtml.h"
#include "db/fieldtext.h"

constexpr uint32_t kPrintFields = 30;
constexpr int16_t kPrintFontSize = 2;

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

int32_t NTM_EXCHANGE_PRINT(NTM_CURS *c, int32_t set, int32_t reserved, const uint8_t *title)
{
    (void)reserved;
    if (!c || !title || !c->desc.fields) {
        CP_CORE_ERRORC("NTM_EXCHANGE_PRINT: no cursor or title", -50, "print");
        return 0;
    }
    uint32_t ids[kPrintFields];
    uint32_t n = 0;
    for (uint16_t i = 0; i < c->desc.d.fieldCount && n < kPrintFields; i++)
        if (!(c->desc.fields[i].flags & NTM_FIELD_F_HIDDEN)) ids[n++] = c->desc.fields[i].fieldId;

    uint8_t *page = nullptr;
    const int32_t written = NTM_HTML_CURSOR_TO_HTML_PAGE(c, nullptr, &page, title, set, ids, n, kPrintFontSize,
                                                         NTM_HTML_OPT_HEADER);
    if (!written) {
        MEM_DISPOSE_PTR(&page);
        return 0;
    }
    const char *tmp = getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/keld-print-XXXXXX.html";
    const int fd = mkstemps(path.data(), 5);
    if (fd < 0) {
        MEM_DISPOSE_PTR(&page);
        CP_CORE_ERRORC("NTM_EXCHANGE_PRINT: cannot make the temporary file", -36, path.c_str());
        return 0;
    }
    const uint32_t size = page ? MEM_GET_SIZE_PTR(page) : 0;
    bool ok = true;
    for (uint32_t done = 0; ok && done < size;) {
        const ssize_t k = write(fd, page + done, size - done);
        ok = k > 0;
        if (ok) done += uint32_t(k);
    }
    ok = close(fd) == 0 && ok;
    MEM_DISPOSE_PTR(&page);
    CP_FSSPEC spec{};
    int32_t result = 0;
    if (!ok) {
        CP_CORE_ERRORC("NTM_EXCHANGE_PRINT: write failed", -36, path.c_str());
    } else if (FT_PATH_TO_SPEC(path.c_str(), &spec, 0) != 0) {
        CP_CORE_ERRORC("NTM_EXCHANGE_PRINT: no specification for the page", -43, path.c_str());
    } else {
        result = CP_PRINT_DOC(&spec);
    }
    unlink(path.c_str());
    return result;
}
