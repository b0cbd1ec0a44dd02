/*
 * binpanes.cpp -- the standard and dynamic panes of the bin edit dialog
 * (binpanes.h).
 */
#include "ui/content/binpanes.h"

#include "app/acmlink.h"
#include "app/acmrec.h"
#include "ui/app/tabpop.h"
#include "content/comids.h"
#include "content/comrows.h"
#include "controls/popup.h"
#include "controls/textfield.h"
#include "core/resources.h"
#include "core/shell.h"
#include "core/strings.h"
#include "gui/element.h"
#include "gui/elemvalue.h"
#include "gui/focus.h"
#include "gui/wind.h"
#include "ui/content/bindlg.h"

namespace {

// Table and column the container popup is filled from.
constexpr uint32_t kContainers = KELD_COM_T_CONTAINER, kName = KELD_COM_F_NAME;
// Longest container name the field takes, in characters.
constexpr uint32_t kNameMax = 63;
constexpr double kDaysMax = 99999999;   // eight digits
// The last-days field accepts 1 to 31.
constexpr double kLastDaysMin = 1, kLastDaysMax = 31;
// The selection value that the standard pane treats as no container picked.
constexpr int32_t kNoChoice = -1;
// Entries of list 3349.
enum : int16_t { kStrContainer = 23, kStrFrom = 24, kStrTo = 25 };
// Item numbers of the radio group. The gaps are the input fields between the buttons; 9 and 10 are
// buttons without a field of their own.
constexpr uint16_t kRadios[] = {1, 2, 5, 7, 9, 10};
// Which field each radio button frees.
struct Frees {
    // Item number of the button; the items beside it can be used only while this button is on.
    uint16_t radio;
    // A 0 fills the unused slot and is skipped by chooseRadio.
    uint16_t items[2];
};
constexpr Frees kFrees[] = {{2, {KELD_COM_BIN_DYN_FROM, KELD_COM_BIN_DYN_TO}},
                            {5, {KELD_COM_BIN_DYN_PERIOD, 0}},
                            {7, {KELD_COM_BIN_DYN_LAST, 0}}};

// Reads a numeric field; the result stays 0 when the getter stores nothing.
int32_t intOf(CPWIND *w, uint16_t item)
{
    int32_t v = 0;
    CP_ELEMENT_GETVAL_BY_TYPE(w, item, CP_VT_S32, &v);
    return v;
}

// Turns one button on and the rest off, then enables just the fields that belong to it. With 5
// chosen, item 6 is enabled and 3, 4 and 8 are disabled; with 1, 9 or 10 all four are disabled.
void chooseRadio(CPWIND *w, uint16_t chosen)
{
    for (uint16_t r : kRadios) CP_ELEMENT_SETVAL(w, r, r == chosen);
    for (const Frees &f : kFrees)
        for (uint16_t item : f.items)
            if (item) CP_ELEMENT_SETSTATE(w, item, f.radio == chosen);
}

bool isRadio(int16_t index)
{
    for (uint16_t r : kRadios)
        if (r == index) return true;
    return false;
}

}  // namespace

// Loads the record's container settings into the pane at CP_WM_INIT and writes them back at
// CP_WM_KILLBEGIN. The record is modified in place, so it must outlive the pane. Both messages
// still go on to the standard handler.
uint32_t _KELD_COM_PROJECT_BIN_EDIT_STD_BIN_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e,
                                                      uintptr_t b, void *user)
{
    auto *bin = static_cast<KELD_COM_BIN_RECORD *>(user);
    switch (msg) {
    case CP_WM_INIT: {
        const bool root = bin->info.type == KELD_BIN_ROOT;
        // A root bin has no default container: its stored setting is cleared before the elements
        // are filled from it, and both elements are disabled below.
        if (root) {
            bin->settings.container = 0;
            bin->settings.options &= ~KELD_BIN_OPT_DEFAULT_CONTAINER;
        }
        CP_ELEMENT_SETVAL(w, KELD_COM_BIN_STD_DEFAULT, (bin->settings.options & KELD_BIN_OPT_DEFAULT_CONTAINER) != 0);
        // The order matters: the text field is made first, the popup is attached to it, and only
        // then can a selection be set.
        N_TN_INIT_EXTENDED(nullptr, w, KELD_COM_BIN_STD_CONTAINER, GETRESSTR(KELD_COM_PROJECT_STRINGS, kStrContainer),
                           N_TN_K_POPUP, N_TN_O_SINGLE, ap.fontSize[1], ap.fontName[1], 0, 0, kNameMax);
        const KELDACM_APPL_CONTEXT *ctx = KELDACM_APPL_CONTEXT_GET();
        KELD_UTIL_TABTEXTPOP_ATTACH(w, KELD_COM_BIN_STD_CONTAINER, KELD_COM_BASE_ID, kContainers, 0,
                                    ctx ? ctx->conn[KELDACM_CONN_CONTENT] : nullptr, kName, nullptr, 0);
        // Container 0 means none, so the field is left without a selection.
        if (bin->settings.container) KELD_UTIL_TABTEXTPOP_SETSELECTED(w, KELD_COM_BIN_STD_CONTAINER, bin->settings.container);
        if (root)
            for (uint16_t item : {KELD_COM_BIN_STD_DEFAULT, KELD_COM_BIN_STD_CONTAINER}) CP_ELEMENT_SETSTATE(w, item, 0);
        CP_WIND_ADD_FOCUS(w, KELD_COM_BIN_STD_CONTAINER);
        break;
    }
    case CP_WM_KILLBEGIN: {
        uint32_t options = CP_ELEMENT_GETVAL(w, KELD_COM_BIN_STD_DEFAULT) ? uint32_t(KELD_BIN_OPT_DEFAULT_CONTAINER) : 0u;
        const int32_t chosen = KELD_UTIL_TABTEXTPOP_GETSELECTED(w, KELD_COM_BIN_STD_CONTAINER);
        // The option needs a container. Ticked with container 12 picked stores the option and 12;
        // ticked with nothing picked stores neither; unticked with 12 picked still remembers 12.
        if (chosen == kNoChoice) options &= ~KELD_BIN_OPT_DEFAULT_CONTAINER;
        // Only this one bit is replaced; the record's other options are kept.
        bin->settings.options = (bin->settings.options & ~KELD_BIN_OPT_DEFAULT_CONTAINER) | options;
        bin->settings.container = chosen == kNoChoice ? 0 : uint32_t(chosen);
        // Detached last, because the selection is read through the attachment above.
        KELD_UTIL_TABTEXTPOP_DETTACH(w, KELD_COM_BIN_STD_CONTAINER);
        break;
    }
    default: break;
    }
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}

uint32_t _KELD_COM_PROJECT_BIN_EDIT_DYNAMIC_BIN_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index,
                                                          CPELEMENT *e, uintptr_t b, void *user)
{
    switch (msg) {
    case CP_WM_INIT:
        N_TN_INIT_EXTENDED(nullptr, w, KELD_COM_BIN_DYN_FROM, GETRESSTR(KELD_COM_PROJECT_STRINGS, kStrFrom), N_TN_K_INT,
                           N_TN_O_SINGLE, ap.fontSize[1], ap.fontName[1], 0, 0, kDaysMax);
        N_TN_INIT_EXTENDED(nullptr, w, KELD_COM_BIN_DYN_TO, GETRESSTR(KELD_COM_PROJECT_STRINGS, kStrTo), N_TN_K_INT,
                           N_TN_O_SINGLE, ap.fontSize[1], ap.fontName[1], 0, 0, kDaysMax);
        N_PU_INIT(nullptr, KELD_COM_BIN_PERIOD_MENU, w, KELD_COM_BIN_DYN_PERIOD, 0);
        N_TN_INIT_EXTENDED(nullptr, w, KELD_COM_BIN_DYN_LAST, nullptr, N_TN_K_INT, N_TN_O_SINGLE, ap.fontSize[1],
                           ap.fontName[1], 0, kLastDaysMin, kLastDaysMax);
        // The pane opens on radio 1, which owns no field, so all the inputs start disabled.
        chooseRadio(w, kRadios[0]);
        break;
    case CP_WM_HIT:
        if (isRadio(index)) {
            chooseRadio(w, uint16_t(index));
            // A radio hit is finished here and does not reach the standard handler; other hits do.
            return 1;
        }
        break;
    case CP_WM_VALUE:
    case CP_WM_ENDENTRY:
        // A change to either end of the range checks the pair again. Only the To field is
        // corrected, and it is written only when the value differs.
        if (index == KELD_COM_BIN_DYN_TO || index == KELD_COM_BIN_DYN_FROM) {
            const int32_t from = intOf(w, KELD_COM_BIN_DYN_FROM), to = intOf(w, KELD_COM_BIN_DYN_TO);
            int32_t fixed = KELD_COM_BIN_DYNAMIC_TO(from, to);
            if (fixed != to) CP_ELEMENT_SETVAL_BY_TYPE(w, KELD_COM_BIN_DYN_TO, CP_VT_S32, &fixed);
        }
        break;
    default: break;
    }
    (void)user;
    return CP_WIND_STD_EVENT(w, msg, a, index, e, b);
}
