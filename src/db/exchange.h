/*
 * exchange.h -- records out to files.
 *
 * Tab-delimited text ('TEXT', creator 'ttxt'): a header line of field
 * names, then one line per record; every exported field, in the order of
 * the field array, gives its text and one TAB, so each line ends with a
 * TAB before the line end (CR, LF, both or neither). A TAB, CR or LF
 * inside a name or value is written as a blank, so every line keeps its
 * columns.
 *
 * Printing writes the first 30 shown fields as an HTML page to a private
 * temporary file (mkstemp), hands it to the system's printing and removes
 * it once the print command has taken it.
 *
 * The field array is a copy of the cursor's: NTM_FIELD_F_EXPORT marks the
 * fields to write.
 */
#pragma once
#include <cstdint>

#include "db/cursor.h"

struct CP_FSSPEC;

constexpr uint32_t NTM_EXCHANGE_TEXT_CREATOR = 0x74747874;   // 'ttxt'
constexpr uint32_t NTM_EXCHANGE_TEXT_TYPE = 0x54455854;      // 'TEXT'

// A pointer block copy of the cursor's fields with the default choice
// marked: every field after the record header that is not hidden. Null
// when the cursor has no fields or memory runs out.
NTM_FIELD *NTM_EXCHANGE_EXPORT_FIELDS(const NTM_CURS *c);
// Writes the records (set 0) or the selection (set 1) as tab-delimited
// text to a new file; 1 when written whole, 0 when the file cannot be made
// or a write fails.
int32_t _NTM_EXCHANGE_EXPORT_TABDEL(NTM_CURS *c, int32_t set, const CP_FSSPEC *file, const NTM_FIELD *fields,
                                    uint16_t count, uint8_t cr, uint8_t lf);

// Prints the records (set 0) or the selection (set 1) under `title`
// (length-prefixed); 1 when printed, 0 when the page cannot be made or
// printing fails.
int32_t NTM_EXCHANGE_PRINT(NTM_CURS *c, int32_t set, int32_t reserved, const uint8_t *title);
