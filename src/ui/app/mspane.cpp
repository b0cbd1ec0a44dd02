/*
 * mspane.cpp -- the mirroring server's pane (see mspane.h).
 */
#include "ui/app/mspane.h"

#include "app/ms.h"
#include "comm/address.h"
#include "commui/hostsel.h"
#include "core/msgqueue.h"
#include "core/strings.h"
#include "db/cursor.h"
#include "dbui/recwind.h"
#include "gui/elemvalue.h"
#include "gui/wind.h"
#include "ui/app/applmon.h"

namespace {
// Shows and changes the role and counterpart in gKELD_MS_PREFS. The hook loads the role into the
// two radio buttons when the pane starts; a new role or counterpart is stored in the preferences
// first, and only then is the module asked to engage again. The pane is added and removed under
// one id.
constexpr const char *kLocation = "MS";

// Returns out itself, which must have room for the length byte and the characters and must outlive
// the use of the text.
const uint8_t *pstr(const char *c, uint8_t *out)
{
    STR_C2P(c, out);
    return out;
}
}  // namespace


uint32_t _KELD_MS_PANE_HOOK(CPWIND *w, int16_t msg, int16_t a, int16_t index, CPELEMENT *e, uintptr_t b, void *)
{
    const auto standard = [&] { return CP_WIND_HANDLE_STD_EVENT(w, msg, a, uint32_t(index), e, reinterpret_cast<void *>(b)); };
    switch (msg) {
    case CP_WM_INIT:
        CP_ELEMENT_SETGROUP(w, KELD_MS_ITEM_MASTER, KELD_MS_RADIO_GROUP);
        CP_ELEMENT_SETGROUP(w, KELD_MS_ITEM_SLAVE, KELD_MS_RADIO_GROUP);
        CP_ELEMENT_SETVAL(w, KELD_MS_ITEM_MASTER, gKELD_MS_PREFS.master ? 1 : 0);
        CP_ELEMENT_SETVAL(w, KELD_MS_ITEM_SLAVE, gKELD_MS_PREFS.master ? 0 : 1);
        break;
    case CP_WM_HIT: {
        if (index == KELD_MS_ITEM_TABLES) {
            // The list of mirrored tables in a record-list window of its own.
            NTM_CURS *c =
                NTM_CURS_NEW(KELD_MS_BASE_ID, KELD_MS_TABLE_ID, NTM_CURS_F_EMPTY_QUERY, nullptr, nullptr, 0);
            // Once attached, the cursor is left to the window. If that fails it is disposed of
            // here, and the test below relies on this clearing c, so that one message covers both
            // failures.
            if (c && !NTM_UI_WIND_ATTACH(c, nullptr, 0xFFFFFFFFu, 0, 1)) NTM_CURS_DISPOSE(&c);
            if (!c) CP_CORE_ERRORC("Cannot open the list of mirrored tables", -1, kLocation);
            return 0;
        }
        if (index == KELD_MS_ITEM_COUNTERPART) {
            // Chosen on a copy, so a cancelled selection leaves the preferences alone.
            CLS_ADR adr = gKELD_MS_PREFS.counterpart;
            uint8_t prompt[64];
            if (CLS_SELECT_HOST(&adr, pstr("Select my Counterpart:", prompt))) {
                gKELD_MS_PREFS.counterpart = adr;
                _KELD_MS_ENGAGE_LATER();
            }
            return 0;
        }
        if (index != KELD_MS_ITEM_MASTER && index != KELD_MS_ITEM_SLAVE) break;
        const uint32_t r = standard();   // the radio group switches
        const uint8_t master = CP_ELEMENT_GETVAL(w, KELD_MS_ITEM_MASTER) ? 1 : 0;
        // Clicking the role already in force re-engages nothing. From master, a click on the slave
        // button gives master 0, which differs from the stored 1 and is taken over.
        if (CP_ELEMENT_GETVAL(w, uint32_t(index)) && master != gKELD_MS_PREFS.master) {
            gKELD_MS_PREFS.master = master;
            _KELD_MS_ENGAGE_LATER();
        }
        return r;
    }
    default: break;
    }
    return standard();
}

void _KELD_MS_PANE_ADD(void)
{
    uint8_t name[64];
    KELD_APPL_ADD_MONITOR_PANE(pstr("Redundancy", name), KELD_MS_PANE_ID, KELD_MS_PANE_DITL, _KELD_MS_PANE_HOOK,
                               nullptr);
}

void _KELD_MS_PANE_REMOVE(void) { KELD_APPL_REM_MONITOR_PANE(KELD_MS_PANE_ID); }
