/*
 * dialler.cpp -- the dialler's number list.
 */
#include "dbui/dialler.h"

#include <cstring>

#include "controls/rowview.h"
#include "core/memory.h"
#include "core/message.h"
#include "core/strings.h"
#include "db/fieldtext.h"
#include "gui/wind.h"

// The first window of the class in list order wins. The cast holds only while each such window
// carries a DAILR as its user data.
DAILR *DAILR_FIND(void)
{
    for (CPWIND *w = CP_WIND_GET_LIST_HEADER(); w; w = w->next)
        if (w->classID == DAILR_CLASS) return static_cast<DAILR *>(w->userData);
    return nullptr;
}

void DAILR_CLEAR_NUMBERS(DAILR *d)
{
    if (!d) return;
    MEM_DISPOSE_PTR(&d->entries);
    d->count = 0;
    if (d->list) N_RV_SETMAX(d->list, 0);
}

int32_t DAILR_ADD_NUMBER(DAILR *d, const uint8_t *label, const uint8_t *number)
{
    // The count is 16 bits wide, so adding stops at 65535 instead of wrapping to 0.
    if (!d || !number || number[0] == 0 || d->count == UINT16_MAX) return 0;
    DAILR_ENTRY e{};
    // The length byte is cut first and then governs the copy: a 20-character number stores length
    // 15 and 15 characters, filling the 16 bytes exactly.
    e.number[0] = uint8_t(number[0] > 15 ? 15 : number[0]);
    memcpy(e.number + 1, number + 1, e.number[0]);
    if (label) {
        e.label[0] = uint8_t(label[0] > 63 ? 63 : label[0]);
        memcpy(e.label + 1, label + 1, e.label[0]);
    }
    if (!MEM_INSERT_DATA(&d->entries, &e, sizeof e, UINT32_MAX, MEM_F_ALLOC)) {
        CP_CORE_ERRORC("DAILR_ADD_NUMBER: out of memory", -108, "dialler");
        return 0;
    }
    // Counted only after the insert succeeded, so a failed one leaves count matching the block.
    d->count++;
    if (d->listShown && d->list) N_RV_SETMAX(d->list, d->count);
    return 1;
}

void NTM_DIALLER_FILL(NTM_CURS *c, int32_t sel, uint32_t index)
{
    DAILR *d = DAILR_FIND();
    if (!d) return;
    // Emptied before the cursor and index are checked, so a failed check cannot leave the previous
    // record's numbers showing.
    DAILR_CLEAR_NUMBERS(d);
    if (!c || !c->desc.fields || index >= NTM_CURS_RECORD_COUNT(c, sel)) return;
    for (uint16_t i = 1; i < c->desc.d.fieldCount; i++) {
        const NTM_FIELD &f = c->desc.fields[i];
        if (!(f.flags & NTM_FIELD_F_DIALLER) || !NTM_CURS_FIELD_IS_FILLED(c, sel, f.fieldId, index)) continue;
        // Room for the longest length-prefixed string, 1 + 255 bytes; the cut to 15 characters
        // comes later, in DAILR_ADD_NUMBER.
        uint8_t number[256];
        NTM_CURS_FIELD_DATA_TO_STRING(c, f.fieldId, NTM_CURS_FIELD_GET_PTR(c, sel, f.fieldId, index), number);
        DAILR_ADD_NUMBER(d, f.name, number);
    }
}
