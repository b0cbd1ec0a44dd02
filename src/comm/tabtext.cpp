/*
 * tabtext.cpp -- PARS_: the reading loop over a buffered reading file, and
 * the string helpers.
 *
 * Invariants:
 *  (1) at most one block (5120 bytes) and one row of columns are held.
 *  (2) a row end that is a carriage return leaves `skipLineFeed` set, so a
 *      line feed first in the next block still ends no second row.
 */
#include "comm/tabtext.h"

#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "core/filesio.h"
#include "core/memory.h"
#include "core/message.h"

namespace {

// Turns a byte range of a file into rows of length-prefixed column texts and passes each finished
// row to a callback, with two independent string helpers after it. PARS_NEW opens the file and
// fixes the start offset, the row end bytes and the separator. PARS_FILE_TAB_DELIMITED allocates
// the column records and leaves the scanning to PARS_FILE_TAB_DELIMITED_X, which reads from that
// start to the end of the file. PARS_DISPOSE closes the file and must come last.
constexpr uint8_t kCR = 13, kLF = 10, kTab = 9;
constexpr int32_t kErrMemory = -108;

// Only the length byte is reset: old characters stay behind it, and `row` and `separator` keep
// their values.
void clearTexts(PARS_COLUMN *columns, uint16_t count)
{
    for (uint16_t i = 0; i < count; i++) columns[i].text[0] = 0;
}

} // namespace

PARS *PARS_NEW(const CP_FSSPEC *file, uint32_t startHigh, uint32_t startLow, PARS_PROGRESS progress)
{
    if (!file) return nullptr;
    auto *p = static_cast<PARS *>(MEM_NEW_PTR(sizeof(PARS), MEM_F_ALLOC | MEM_F_CLEAR));
    if (!p) {
        CP_CORE_ERRORC("[PARS] no memory for a parser", kErrMemory, "PARS_NEW");
        return nullptr;
    }
    if (!FT_R_OPEN_EXTENDED(file, &p->file, 0) || !p->file) {
        char name[256];
        snprintf(name, sizeof name, "%.*s", file->name[0], reinterpret_cast<const char *>(file->name + 1));
        CP_CORE_ERRORC("[PARS] file not opened", -1, name);
        MEM_DISPOSE_PTR(&p);
        return nullptr;
    }
    p->startHigh = startHigh;
    p->startLow = startLow;
    p->progress = progress;
    p->rowEnd1 = kCR;
    p->rowEnd2 = kLF;
    p->separator = kTab;
    const uint64_t start = uint64_t(startHigh) << 32 | startLow;
    if (start) FT_SET_FPOS(p->file, start);
    return p;
}

// The pointer arrives by value, so the caller's own copy is left dangling and must not be used
// again.
void PARS_DISPOSE(PARS *parser)
{
    if (!parser) return;
    FT_R_CLOSE(&parser->file);
    MEM_DISPOSE_PTR(&parser);
}

int32_t PARS_FILE_TAB_DELIMITED(PARS *parser, PARS_ROWPROC proc, uint32_t userWord)
{
    if (!parser) return 0;
    auto *columns = static_cast<PARS_COLUMN *>(
        MEM_NEW_PTR(uint32_t(sizeof(PARS_COLUMN)) * PARS_COLUMNS, MEM_F_ALLOC | MEM_F_CLEAR));
    if (!columns) {
        CP_CORE_ERRORC("[PARS] no memory for the columns", kErrMemory, "PARS_FILE_TAB_DELIMITED");
        return 0;
    }
    // The scan compares bytes with each column's own separator, not the parser's, so a caller of
    // the _X form has to fill these in itself.
    for (uint16_t i = 0; i < PARS_COLUMNS; i++) columns[i].separator = parser->separator;
    const int32_t r = PARS_FILE_TAB_DELIMITED_X(parser, proc, userWord, columns, PARS_COLUMNS);
    MEM_DISPOSE_PTR(&columns);
    return r;
}

// Returns 0 for unusable arguments or a failed read. It returns 1 at the end of the data, but also
// after a user abort or when `proc` stops the scan, so 1 does not prove that every row was
// delivered.
int32_t PARS_FILE_TAB_DELIMITED_X(PARS *parser, PARS_ROWPROC proc, uint32_t userWord, PARS_COLUMN *columns,
                                  uint16_t count)
{
    if (!parser || !parser->file || !columns || !count) return 0;
    const uint64_t start = uint64_t(parser->startHigh) << 32 | parser->startLow;
    const uint64_t eof = FT_GET_EOF(parser->file);
    if (eof <= start) return 1;
    const uint64_t total = eof - start;
    const double totalD = double(total);
    // Seeking here on each call lets the same parser be run again from its start.
    FT_SET_FPOS(parser->file, start);
    clearTexts(columns, count);
    uint8_t block[PARS_BLOCK];
    uint64_t done = 0;
    uint32_t row = 0;
    uint16_t col = 0;
    bool skipLineFeed = false, warned = false;
    const uint8_t end1 = parser->rowEnd1, end2 = parser->rowEnd2;
    PARS_PROGRESS progress = parser->progress;
    while (done < total) {
        if (CP_CORE_USER_ABORTED()) return 1;
        // The comparison is made in 64 bits before narrowing. With 12000 bytes in total, the reads
        // are 5120, 5120 and 1760.
        const uint32_t n = total - done < PARS_BLOCK ? uint32_t(total - done) : PARS_BLOCK;
        if (!FT_R_READOBJ(parser->file, n, block)) {
            CP_CORE_ERRORC("[PARS] read failed", -1, "PARS_FILE_TAB_DELIMITED_X");
            return 0;
        }
        for (uint32_t i = 0; i < n; i++) {
            const uint8_t b = block[i];
            // The final byte closes a row even without a row end, so "a<tab>b" still delivers two
            // columns.
            const bool last = done + i + 1 == total;
            if (skipLineFeed) {
                skipLineFeed = false;
                // Only the second half of a pair is swallowed, so CR CR or LF LF still yields an
                // empty row between them. A file ending in CR LF gets no extra row from its LF.
                if (b == end2) {
                    if (progress) progress(totalD, double(done + i + 1));
                    continue;
                }
            }
            PARS_COLUMN &c = columns[col];
            if (b == end1 || b == end2 || last) {
                if (last && b != end1 && b != end2) {
                    if (b == c.separator) {
                        if (col + 1 < count) col++;   // a final separator still opens its (empty) column
                    } else if (c.text[0] < 255) {
                        c.text[++c.text[0]] = b;
                        c.row = row;
                    }
                }
                // `col` is an index, hence the + 1: an empty line arrives as one empty column. The
                // texts are cleared right after the call, so `proc` must copy what it wants to
                // keep.
                if (!proc || !proc(parser, columns, uint16_t(col + 1), userWord)) {
                    if (progress) progress(totalD, double(done + i + 1));
                    return 1;
                }
                clearTexts(columns, count);
                row++;
                col = 0;
                skipLineFeed = b == end1;
            } else if (b == c.separator) {
                if (col + 1 < count) col++;
            } else if (c.text[0] < 255) {
                // The length grows first and then serves as the index, so characters occupy 1 to
                // 255 and fit the 256-byte array.
                c.text[++c.text[0]] = b;
                c.row = row;
            } else if (!warned) {
                warned = true;
                char info[48];
                snprintf(info, sizeof info, "row %u column %u", row, col);
                CP_CORE_MESSAGEC("[PARS] characters past 255 in a column dropped", 0, info, "PARS", 0,
                                 CP_MSG_LEVEL_MESSAGE);
            }
            if (progress) progress(totalD, double(done + i + 1));
        }
        done += n;
    }
    return 1;
}

// Works in place and counts zero bytes as blanks. For "  ab " (length 5), `lead` is 2, three bytes
// move down, and the trailing loop cuts the length to 2. A text of blanks alone ends with length
// 0.
void PARS_STRIP_SPACES(uint8_t *text)
{
    if (!text) return;
    uint32_t n = text[0], lead = 0;
    while (lead < n && (text[1 + lead] == ' ' || text[1 + lead] == 0)) lead++;
    if (lead) {
        memmove(text + 1, text + 1 + lead, n - lead);
        n -= lead;
    }
    while (n && (text[n] == ' ' || text[n] == 0)) n--;
    text[0] = uint8_t(n);
}

// Words count from 1 and are split at every single space, so two spaces in a row enclose an empty
// word. `word` must not be the same buffer as `text`, because its length byte is zeroed before the
// text's is read.
int32_t PARS_GET_WORD(const uint8_t *text, uint32_t n, uint8_t *word)
{
    if (!word) return 0;
    word[0] = 0;
    if (!text || !n) return 0;
    uint32_t index = 1, start = 1;
    const uint32_t len = text[0];
    // The extra step at len + 1 acts as a closing space for the last word. In "ab cd", word 2
    // starts at 4 and is closed at 6, giving two characters.
    for (uint32_t i = 1; i <= len + 1; i++) {
        if (i <= len && text[i] != ' ') continue;
        // text[start .. i) is word `index`.
        word[0] = uint8_t(i - start);
        memcpy(word + 1, text + start, i - start);
        if (index == n) break;
        index++;
        start = i + 1;
    }
    return word[0] ? 1 : 0;
}
