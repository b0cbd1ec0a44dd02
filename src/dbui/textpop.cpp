/*
 * textpop.cpp -- text pop-ups on a cursor's records.
 */
#include "dbui/textpop.h"

#include "controls/textfield.h"
#include "core/strings.h"
#include "db/cursor.h"
#include "gui/element.h"
#include "gui/menu.h"
#include "gui/wind.h"

namespace {
// Links a text field to the records of a cursor: one call fills the field's pop-up list, one turns
// the text into a record id, and one shows the text for an id. All three read the records through
// recordText, so the list, the comparison and the display use the same cut text. No state is kept
// between calls; texts are read from the cursor each time.
CPELEMENT *elementOf(CPWIND *w, uint16_t index) { return w ? CP_ELEMENT_FIND_BY_INDEX(w->elements, index) : nullptr; }

// The record's text, cut to what the field can hold; false without one.
bool recordText(const NTM_CURS *c, int32_t sel, uint32_t fieldId, uint32_t i, uint8_t *text)
{
    const NTM_FIELD *f = NTM_CURS_GET_FIELD(c, fieldId);
    const uint8_t *p = NTM_CURS_FIELD_GET_PTR(c, sel, fieldId, i);
    // A size of 0 has to be refused here, as size - 1 would wrap around and allow a copy of 255
    // bytes.
    if (!f || !p || f->size == 0) return false;
    // One byte of the field is the length, so a field of 32 bytes holds at most 31 characters. The
    // limit of 255 keeps the text within the callers' 256-byte buffers.
    const uint32_t max = f->size - 1 < 255 ? f->size - 1 : 255;
    STR_COPY_MAX(text, p, max);
    return true;
}

void setText(CPELEMENT *e, const uint8_t *text)
{
    if (N_TN *tn = N_TN_OF(e)) N_TN_SETTEXT(tn, text);
}
}  // namespace

void NTM_UI_TEXTPOP_FILL(CPWIND *window, uint16_t index, NTM_CURS *cursor, uint32_t fieldId, int32_t sel)
{
    CPELEMENT *e = elementOf(window, index);
    auto *menu = e ? static_cast<CPMENU *>(e->popupMenu) : nullptr;
    if (!menu || !cursor) return;
    // Emptied first, so that filling again does not list the records twice.
    CP_MENU_DEL_ITEMS(menu);
    for (uint32_t i = 0, n = NTM_CURS_RECORD_COUNT(cursor, sel); i < n; i++) {
        uint8_t text[256];
        // Records without a readable text get no item, so an item's position need not be the
        // record's; its item word carries the id instead.
        if (!recordText(cursor, sel, fieldId, i, text)) continue;
        CP_MENU_APPEND_ITEM(menu, text, NTM_CURS_RECORD_GET_ID(cursor, sel, i), 0);
    }
}

uint32_t NTM_UI_TEXTPOP_GETSELECTED(CPWIND *window, uint16_t index, NTM_CURS *cursor, uint32_t fieldId, int32_t sel,
                                    int32_t update)
{
    CPELEMENT *e = elementOf(window, index);
    N_TN *tn = N_TN_OF(e);
    if (!tn || !cursor) return 0;
    uint8_t typed[256] = {0};
    N_TN_GETTEXT(tn, typed);
    if (!typed[0]) return 0;
    const uint32_t n = NTM_CURS_RECORD_COUNT(cursor, sel);
    uint8_t text[256];
    // With "Anna" listed before "Ann", typing "Ann" finds the record "Ann"; a single pass that
    // also took beginnings would stop at "Anna".
    for (uint32_t i = 0; i < n; i++) {   // an equal text wins over a longer one listed earlier
        if (!recordText(cursor, sel, fieldId, i, text) || STR_COMPARE(typed, text) != 0) continue;
        if (update) setText(e, text);
        return NTM_CURS_RECORD_GET_ID(cursor, sel, i);
    }
    for (uint32_t i = 0; i < n; i++) {
        if (!recordText(cursor, sel, fieldId, i, text) || STR_COMPARE_BEGIN(typed, text) != 0) continue;
        // The completion is written even without update, unlike the equal text above.
        setText(e, text);
        return NTM_CURS_RECORD_GET_ID(cursor, sel, i);
    }
    if (update) {
        static const uint8_t kEmpty[1] = {0};
        setText(e, kEmpty);
    }
    return 0;
}

void NTM_UI_TEXTPOP_SETSELECTED(CPWIND *window, uint16_t index, NTM_CURS *cursor, uint32_t fieldId, int32_t sel,
                                uint32_t recordId)
{
    CPELEMENT *e = elementOf(window, index);
    if (!N_TN_OF(e) || !cursor) return;
    uint8_t text[256] = {0};
    const int32_t i = NTM_CURS_RECORD_FIND_BY_ID(cursor, sel, recordId);
    // A negative index means the id is not in the list. It is tested before the cast, which would
    // make it a huge record number.
    if (i < 0 || !recordText(cursor, sel, fieldId, uint32_t(i), text)) text[0] = 0;
    setText(e, text);
}
