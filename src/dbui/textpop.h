/*
 * textpop.h -- text pop-ups: a text field whose pop-up list holds one text
 * field of every record of a cursor. The user types or picks a text; the
 * program gets back the record's id.
 *
 * The field (types 8 to 11) is stored as a length-prefixed text: that is
 * what the list shows, what typing is compared with (case folded: 'a' to
 * 'z' and bytes above 191) and what the element receives. `sel` picks the
 * cursor's selection (1) or its record list (0).
 *
 * Calls without a window, a cursor or the element's pop-up list do nothing.
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct CPWIND;
struct NTM_CURS;

// Fills the element's pop-up list: one item per record, its text the
// field and its item word the record's id.
void NTM_UI_TEXTPOP_FILL(CPWIND *window, uint16_t index, NTM_CURS *cursor, uint32_t fieldId, int32_t sel);
// The id of the record the element's text names, 0 for none: an equal
// text first (with `update`, the record's own spelling replaces what was
// typed), else the first text it begins (the element is completed to it);
// with `update` a text naming nothing is emptied.
uint32_t NTM_UI_TEXTPOP_GETSELECTED(CPWIND *window, uint16_t index, NTM_CURS *cursor, uint32_t fieldId, int32_t sel,
                                    int32_t update);
// Shows the text of the record with that id; the empty text when it is not
// in the list.
void NTM_UI_TEXTPOP_SETSELECTED(CPWIND *window, uint16_t index, NTM_CURS *cursor, uint32_t fieldId, int32_t sel,
                                uint32_t recordId);
