/*
 * tabtext.h -- PARS_: a text file of rows and tab-separated columns, handed
 * row by row to the caller's procedure with progress on the way; and two
 * helpers for length-prefixed strings (strip blanks, n-th word).
 *
 * Rows end at a carriage return, a line feed (a CR LF pair is one end,
 * also across the ends of the 5120-byte blocks) or the end of the file.
 * Rows arrive in up to 40 column records; separators past the last record
 * run on in its text without the separator. A column keeps 255 characters;
 * more are dropped with one warning per file.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/fsspec.h"

struct FT_FILEREF;
struct PARS;

constexpr uint16_t PARS_COLUMNS = 40;
constexpr uint32_t PARS_BLOCK = 5120;

struct PARS_COLUMN {
    uint8_t text[256];   // length-prefixed
    uint32_t row;        // row (from 0) in which it last received a character
    uint8_t separator;   // the character that ends this column
};

// (total bytes, bytes done), as the progress windows take them.
typedef void (*PARS_PROGRESS)(double total, double done);
// (parser, columns, columns in this row, user word) -> non-zero to go on.
typedef int32_t (*PARS_ROWPROC)(PARS *parser, PARS_COLUMN *columns, uint16_t count, uint32_t userWord);

struct PARS {
    FT_FILEREF *file;
    uint32_t startHigh, startLow;
    PARS_PROGRESS progress;
    uint8_t rowEnd1;     // carriage return
    uint8_t rowEnd2;     // line feed
    uint8_t separator;   // tab
};

PARS *PARS_NEW(const CP_FSSPEC *file, uint32_t startHigh, uint32_t startLow, PARS_PROGRESS progress);
void PARS_DISPOSE(PARS *parser);
int32_t PARS_FILE_TAB_DELIMITED(PARS *parser, PARS_ROWPROC proc, uint32_t userWord);
int32_t PARS_FILE_TAB_DELIMITED_X(PARS *parser, PARS_ROWPROC proc, uint32_t userWord, PARS_COLUMN *columns,
                                  uint16_t count);

void PARS_STRIP_SPACES(uint8_t *text);
int32_t PARS_GET_WORD(const uint8_t *text, uint32_t n, uint8_t *word);
