/*
 * sbincells.h -- the texts of the filter editor's row view: the header,
 * each cell of a filter row ('FLTR') and whether it is drawn in the fixed
 * colour, and the display procedures of the operator ('MODE') and date
 * match ('DATS') fields of other views.
 *
 * Columns as in sbinedit.h. Property names and value types come from the
 * shared lists (sbinprops.h), flavour names from its flavour list, server
 * names from the caller's server cursor ('SERV', may be null).
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPELEMENT;
struct NTM_CURS;

// One row as stored: values of KELDCOM_SBIN_FILTER_VALUE bytes in their
// stored (big-endian) form; a null value is one not filled in.
struct KELDCOM_SBIN_CELL_ROW {
    uint32_t property, oper, match, flags;
    const uint8_t *from, *to;
    uint32_t fromSize, toSize;
};

// text: length-prefixed, 256 bytes. Nothing for a column the view lacks.
void KELDCOM_SBIN_HEADER_TEXT(uint32_t column, bool form, uint8_t *text);
// The cell's text (a single value only in column 2, drawn across 3 and
// 4); *fixed (may be null): the row's flags fix the column's part.
void KELDCOM_SBIN_CELL_TEXT(const KELDCOM_SBIN_CELL_ROW &row, uint32_t column, bool form, NTM_CURS *servers,
                            uint8_t *text, bool *fixed);

// Element display procedures: the element's value named into its title
// (an operator not in the table: string 9; a match outside 0..6: nothing).
void KELDCOM_SBIN_GUI_OPER_DRAW(CPELEMENT *element);
void KELDCOM_SBIN_GUI_DTCALC_DRAW(CPELEMENT *element);
