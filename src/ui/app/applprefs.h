/*
 * applprefs.h -- the preferences dialog of the application, built from the
 * panels of the modules that run here, in this order: the access-manager
 * server's address ('CLSC', item list 4550, on the first 456 bytes of
 * "KELD Setup"); with the access bit this process's server ('CLSS', item
 * list 4560, on its 312 bytes); with the client bit the CD database
 * panel; with the access bit the access manager's; with 0x100 the MOS
 * panel; with 0x200 file transfer; the XML interface; the clock; then the
 * core's standard panels.
 *
 * Confirmed: "KELD Setup" is written whole, the modules save theirs and
 * the clock is made anew from the edited settings. Cancelled: the modules
 * reload theirs; "KELD Setup" in memory stays as it was.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

struct PP_DIALOG;

enum : uint32_t {
    KELD_APPL_PANEL_CLIENT = 0x434C5343,   // 'CLSC'
    KELD_APPL_PANEL_SERVER = 0x434C5353,   // 'CLSS'
};

// Adds the panels (the dialog's caller runs it).
void KELD_APPL_ADD_PREFS(PP_DIALOG *d);
void KELD_APPL_APPLY_PREFS(void);
void KELD_APPL_RELOAD_PREFS(void);
// The whole dialog: the core's preference command.
void KELD_APPL_PREFS_DIALOG(const uint8_t *title);
