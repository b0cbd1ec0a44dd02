/*
 * contentui.h -- the content folder's calls into its windows: the dialogs,
 * menus and the clipboard that headless modules of this folder reach
 * through gKELD_CONTENT_WINDOWS, filled once by ui/content's registration
 * (KELD_UI_CONTENT_REGISTER). In a process without windows the table stays
 * empty and every call declines: a dialog is taken as cancelled, a menu as
 * dismissed, the clipboard as refused.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "core/cpt.h"
#include "core/types.h"

// What the timeline dialog edits.
struct TimelineDialogData {
    uint8_t name[64];          // length-prefixed
    uint8_t description[256];  // length-prefixed
    CPD duration;
    uint32_t flags;            // the timeline's, carried through
    uint32_t options;          // KELD_COM_TL_DLG_*
    uint8_t title[64];         // empty: the standard title
};

enum : uint32_t {
    KELD_COM_TL_DLG_FIXED_DURATION = 1,
    KELD_COM_TL_DLG_FIXED_NAME = 2,
    KELD_COM_TL_DLG_FIXED_DESCRIPTION = 4,
    KELD_COM_TL_DLG_DATED_NAME = 8,   // the name starts as today's "ddmm "
};

struct KELD_CONTENT_WINDOWS {
    // The timeline dialog (ui/content/tldlg.h): 1 on OK with the record
    // holding what was entered, 0 on cancel.
    int32_t (*timelineDialog)(TimelineDialogData *data);
    // Empties the clipboard and puts the block there under the flavour; 1
    // done.
    int32_t (*clipboardSet)(const void *data, uint32_t size, uint32_t flavour);
    // An item of the menu chosen at the mouse over the top dialog, the
    // current one checked; 0 when nothing was chosen (or no dialog is up).
    int16_t (*menuChoose)(int16_t menu, uint16_t current);
    // The directory-server set-up dialog on a container's set-up block
    // (ui/content/dirsetupdlg.h); 1 when confirmed.
    int32_t (*volumeSetup)(uint8_t *setup);
    // A record of the proxy manager's types chosen by id, preset with
    // *chosen; 1 when one was chosen.
    int32_t (*proxySelect)(uint32_t *chosen);
    // A file or folder (options 2) address asked for with the prompt; 1
    // when one was given (url holds it).
    int32_t (*askObjurl)(char *url, const uint8_t *prompt, int32_t options);
};
extern KELD_CONTENT_WINDOWS gKELD_CONTENT_WINDOWS;
