/*
 * fielddlg.cpp -- the access-rights and synchronisation-link dialogs.
 */
#include "dbui/fielddlg.h"

#include "controls/fieldvalue.h"
#include "controls/textfield.h"
#include "core/strings.h"
#include "db/record.h"
#include "gui/dialog.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/wind.h"

namespace {
enum : uint16_t { kOK = 1, kCancel = 2 };
constexpr int32_t kPropTitle = 20;

// The check box of each right, in bit order.
struct AccessBox {
    uint32_t bit;
    uint16_t index;
};
// Drives both the filling of the boxes and the reading at OK, so a right added here works in both
// directions. Element 11 is skipped because the group frame uses it.
constexpr AccessBox kAccessBoxes[] = {
    {NTM_ACCESS_FULL, 3},    {NTM_ACCESS_BROWSE, 4},   {NTM_ACCESS_MODIFY, 5},
    {NTM_ACCESS_CREATE, 6},  {NTM_ACCESS_DELETE, 7},   {NTM_ACCESS_UPLOAD, 8},
    {NTM_ACCESS_DOWNLOAD, 9}, {NTM_ACCESS_CHANGE_TEMPLATES, 10}, {NTM_ACCESS_CREATE_USERS, 12},
};
constexpr uint16_t kAccessFrame = 11;

enum : uint16_t { kSynchroFrame = 3, kSynchroRecord = 4, kSynchroDestination = 5, kSynchroThird = 6 };

// The element must be added first, since the title is then set on it by its index.
void groupFrame(CPWIND *w, uint16_t index, int16_t entry)
{
    CP_ELEMENT_ADD(w, CP_ELEMENT_T_GROUP, index, nullptr, 0, nullptr, nullptr);
    CP_ELEMENT_SET_PROPERTY(w, index, kPropTitle, const_cast<uint8_t *>(GETRESSTR(NTM_UI_STR_LIST, entry)));
}

N_TN *fieldOf(CPWIND *w, uint16_t index) { return N_TN_OF(CP_ELEMENT_FIND_BY_INDEX(w->elements, index)); }

// Converts the field's text before reading hexValue, which could otherwise lag behind what was
// typed. A missing field counts as 0.
uint32_t hexOf(CPWIND *w, uint16_t index)
{
    N_TN *tn = fieldOf(w, index);
    if (!tn) return 0;
    _N_TN_TEXTTOVAL(tn);
    return tn->hexValue;
}
}  // namespace

// Works directly on the caller's mask, which is written only at OK, so Cancel and closing leave it
// untouched. Clicks on the check boxes go on to the standard handler; their states are read once,
// at OK.
uint32_t _NTM_UI_ACCESS_EDIT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                  void *user)
{
    auto *mask = static_cast<uint32_t *>(user);
    switch (msg) {
    case CP_WM_INIT:
        for (const AccessBox &box : kAccessBoxes) CP_ELEMENT_SETVAL(w, box.index, (*mask & box.bit) ? 1 : 0);
        groupFrame(w, kAccessFrame, NTM_UI_STR_ACCESS_FRAME);
        break;
    case CP_WM_HIT:
        if (index == kOK) {
            // Exactly the rights checked: bits without a box go too.
            uint32_t checked = 0;
            for (const AccessBox &box : kAccessBoxes)
                if (CP_ELEMENT_GETVAL(w, box.index)) checked |= box.bit;
            *mask = checked;
            CP_DLG_DONE(w, 1);
            return 1;
        }
        if (index == kCancel) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t NTM_UI_ACCESS_EDIT(uint32_t *mask)
{
    if (!mask) return 0;
    return CP_DLG_DO(NTM_UI_ACCESS_DLOG, 16, _NTM_UI_ACCESS_EDIT_HOOK, mask) ? 1 : 0;
}

// The user data is the working copy made by _NTM_UI_SYNCHRO_EDIT, not the caller's link.
uint32_t _NTM_UI_SYNCHRO_EDIT_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b,
                                   void *user)
{
    auto *link = static_cast<NTM_SYNCHRO *>(user);
    switch (msg) {
    case CP_WM_INIT: {
        groupFrame(w, kSynchroFrame, NTM_UI_STR_SYNCHRO_FRAME);
        // The order must match both the element numbers and the title strings, as one index serves
        // all three: i = 1 gives the destination id, element 5 and string 18.
        const uint32_t words[3] = {link->recordId, link->destinationId, link->third};
        for (uint16_t i = 0; i < 3; i++) {
            const uint16_t field = uint16_t(kSynchroRecord + i);
            N_TN *tn = N_TN_INIT_STR(nullptr, w, field, NTM_UI_STR_LIST, int16_t(NTM_UI_STR_SYNCHRO_RECORD + i),
                                     N_TN_K_HEX, N_TN_O_LABELTOP | N_TN_O_SINGLE, nullptr, nullptr, 0, 0, 4294967295.0);
            if (tn) N_TN_SETVALHEX(tn, words[i]);
        }
        // The record id is for display only: its element is disabled here, left out of the focus
        // order, its hits are swallowed below, and OK does not read it back.
        CP_ELEMENT_SETSTATE(w, kSynchroRecord, 0);
        CP_WIND_ADD_FOCUS(w, kSynchroDestination);
        CP_WIND_ADD_FOCUS(w, kSynchroThird);
        break;
    }
    case CP_WM_HIT:
        if (index == kOK) {
            // Both words are taken from the text at this moment; nothing is written to the link
            // while the user types.
            link->destinationId = hexOf(w, kSynchroDestination);
            link->third = hexOf(w, kSynchroThird);
            CP_DLG_DONE(w, 1);
            return 1;
        }
        if (index == kCancel) {
            CP_DLG_DONE(w, 0);
            return 1;
        }
        // Reported as handled, so the standard handler never sees a hit on the record id.
        if (index == kSynchroRecord) return 1;
        break;
    case CP_WM_CLOSE: CP_DLG_DONE(w, 0); return 1;
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

int32_t _NTM_UI_SYNCHRO_EDIT(NTM_SYNCHRO *link)
{
    if (!link) return 0;
    // The dialog edits a copy, and the caller's link changes only after OK. Copying back two named
    // words instead of the whole struct keeps the record id out of reach of the dialog.
    NTM_SYNCHRO work = *link;
    if (!CP_DLG_DO(NTM_UI_SYNCHRO_DLOG, 0, _NTM_UI_SYNCHRO_EDIT_HOOK, &work)) return 0;
    link->destinationId = work.destinationId;
    link->third = work.third;   // the record id never changes
    return 1;
}
