/*
 * applprefs.cpp -- the preferences dialog.
 */
#include "ui/app/applprefs.h"

#include <cstring>

#include "app/appl.h"
#include "comm/address.h"
#include "comm/server.h"
#include "commui/srvprefs.h"
#include "controls/ppdialog.h"
#include "core/prefs.h"
#include "core/resources.h"
#include "core/strings.h"

namespace {
// The working copies the two connection panels edit.
CLS_ADR sClientAdr;
// Edited in place by the panel and kept between calls, so KELD_APPL_ADD_PREFS has to fill it
// before KELD_APPL_APPLY_PREFS stores it back.
CLS_SERVER_SETTINGS sServer;

// Length-prefixed: 0x0C is 12, the characters of the text with its colon.
const uint8_t kTitle[] = "\x0C" "Preferences:";
constexpr int16_t kServerStrings = 4560;

// A module that registered no add function simply gets no panel.
void addModule(const KELD_APPL_PREFS_MODULE &m, PP_DIALOG *d)
{
    if (m.add) m.add(d);
}
}  // namespace

void KELD_APPL_ADD_PREFS(PP_DIALOG *d)
{
    if (!d) return;
    const uint32_t mask = gKELD_APPL_FLAGS;
    // Both copies are refilled each time the dialog is built, which discards edits left from a
    // cancelled run.
    CLS_ADR_FROM_STORED(gKELD_APPL_SETUP.serverAdr, &sClientAdr);
    // The stored block is copied bytewise, so a size mismatch must stop the build.
    static_assert(sizeof sServer == sizeof gKELD_APPL_SETUP.server);
    memcpy(&sServer, gKELD_APPL_SETUP.server, sizeof sServer);
    CLS_SERVER_SETTINGS_SWIXEL(&sServer);
    uint8_t name[256];
    GET_IND_STRING(name, KELD_APPL_STR_LIST, 1);
    PP_ADD_PANEL(d, name, CLS_CLIENT_PANEL, CLS_CLIENT_PANEL, CLS_CLIENT_PREFS, &sClientAdr, KELD_APPL_PANEL_CLIENT);
    // Without the access bit the panel is left out, yet sServer is already loaded, so applying
    // writes back the values it was loaded with.
    if (mask & KELD_MOD_ACCESS) {
        GET_IND_STRING(name, kServerStrings, 1);
        PP_ADD_PANEL(d, name, CLS_SERVER_PANEL, CLS_SERVER_PANEL, CLS_SERVER_PREFS, &sServer, KELD_APPL_PANEL_SERVER);
    }
    // The modules' panels in the dialog's order; the CD database's before
    // access, on a workstation only.
    if (mask & KELD_MOD_CLIENT_UI) addModule(gKELD_APPL_PLAYERS.cddbPrefs, d);
    if (mask & KELD_MOD_ACCESS) addModule(gKELD_APPL_ACM.prefs, d);
    if (mask & KELD_MOD_MOS) addModule(gKELD_APPL_MOS.mosPrefs, d);
    if (mask & KELD_MOD_FTM) addModule(gKELD_APPL_FTM.prefs, d);
    addModule(gKELD_APPL_XMLI.xmliPrefs, d);
    addModule(gKELD_APPL_DEVICES.rtcPrefs, d);
    PP_ADD_STD_PREFS(d);
}

// The edited copies go into the setup record first, then the record is written, and only then do
// the other modules apply and the clock restart.
void KELD_APPL_APPLY_PREFS(void)
{
    const uint32_t mask = gKELD_APPL_FLAGS;
    CLS_ADR_TO_STORED(&sClientAdr, gKELD_APPL_SETUP.serverAdr);
    // Converted on a local copy by the same call that loading uses, so sServer keeps the form the
    // panel edits.
    CLS_SERVER_SETTINGS server = sServer;
    CLS_SERVER_SETTINGS_SWIXEL(&server);
    memcpy(gKELD_APPL_SETUP.server, &server, sizeof server);
    // The clock's settings live in the record written below.
    if (gKELD_APPL_DEVICES.rtcPrefs.apply) gKELD_APPL_DEVICES.rtcPrefs.apply();
    KELD_APPL_SETUP_WRITE(&gKELD_APPL_SETUP, nullptr);
    if ((mask & KELD_MOD_MOS) && gKELD_APPL_MOS.mosPrefs.apply) gKELD_APPL_MOS.mosPrefs.apply();
    if ((mask & KELD_MOD_FTM) && gKELD_APPL_FTM.prefs.apply) gKELD_APPL_FTM.prefs.apply();
    if (gKELD_APPL_XMLI.xmliPrefs.apply) gKELD_APPL_XMLI.xmliPrefs.apply();
    // The old clock is killed before its successor is made, even when its settings did not change.
    // Without a maker the running clock is left alone.
    if (gKELD_APPL_DEVICES.rtcNew) {
        if (gKELD_APPL_DEVICES.rtcKill) gKELD_APPL_DEVICES.rtcKill(&gKELD_RTC);
        gKELD_RTC = gKELD_APPL_DEVICES.rtcNew(gKELD_APPL_SETUP.rtc);
    }
}

// The connection copies need no reload, since the next KELD_APPL_ADD_PREFS overwrites them.
void KELD_APPL_RELOAD_PREFS(void)
{
    const uint32_t mask = gKELD_APPL_FLAGS;
    if ((mask & KELD_MOD_MOS) && gKELD_APPL_MOS.mosPrefs.reload) gKELD_APPL_MOS.mosPrefs.reload();
    if ((mask & KELD_MOD_FTM) && gKELD_APPL_FTM.prefs.reload) gKELD_APPL_FTM.prefs.reload();
    if (gKELD_APPL_XMLI.xmliPrefs.reload) gKELD_APPL_XMLI.xmliPrefs.reload();
    if (gKELD_APPL_DEVICES.rtcPrefs.reload) gKELD_APPL_DEVICES.rtcPrefs.reload();
}

void KELD_APPL_PREFS_DIALOG(const uint8_t *)
{
    PP_DIALOG *d = PP_INIT(0, 0, kTitle);
    if (!d) return;
    KELD_APPL_ADD_PREFS(d);
    // A nonzero result means confirmed. Both outcomes are handled while the dialog still exists.
    if (PP_HANDLE_PANEL(d)) KELD_APPL_APPLY_PREFS();
    else KELD_APPL_RELOAD_PREFS();
    PP_KILL(d);
}
