/*
 * comhooks.h -- the content base's hooks in the database engine: coded
 * fields shown as words in record views (string list 3340), the barcode
 * order, field editors in place of the generic one, the windows that open
 * a clip, material, container or project instead of the generic record
 * editor, and the refusal to delete project 1 from a record view.
 *
 * Installed where the base lives (at the content engine's start) and at
 * logon on stations that reach the base remotely; installing twice adds
 * nothing. The engine includes this header: it names no GUI type.
 *
 * The windows of the folders above (content GUI, timeline editor) reach
 * these hooks through gKELDCOM_GUI_HANDLERS, filled at start-up. An empty
 * entry makes its record-edit hook decline (the generic editor opens). The
 * field editors' menus and dialogs (a container's set-up field opens the
 * directory-server set-up dialog, ui/content/dirsetupdlg.h) are reached
 * through gKELD_CONTENT_WINDOWS (contentui.h); without them a field edit
 * declines.
 *
 * Container barcode ('MCON'.'MREF', 108 bytes):
 *   OFFSET SIZE DESCRIPTION
 *   0      6    kept by the container's owner
 *   6      1    count of data bytes (trusted only up to the field's end)
 *   7      101  data bytes; the first 8 order the barcodes
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "content/comrows.h"

struct KELDACM_CLIENT_INFO;
struct CPWIND;
struct CPMENU;

constexpr int16_t KELDCOM_HOOK_STR = 3340;          // the words the hooks show
constexpr int16_t KELDCOM_MARKER_TYPE_MENU = 3335;  // item n: marker type n
constexpr int16_t KELDCOM_WORD_TYPE_MENU = 3330;    // item n: word type n

constexpr uint32_t KELDCOM_BARCODE_SIZE = 108;
constexpr uint32_t KELDCOM_BARCODE_COUNT = 6;
constexpr uint32_t KELDCOM_BARCODE_DATA = 7;
constexpr uint32_t KELDCOM_BARCODE_KEY = 8;          // bytes compared

// A clip made in a record view carries KELDCOM_CLIP_F_NEW (comrows.h).
// The project a record view may not delete.
constexpr uint32_t KELDCOM_PROTECTED_PROJECT = 1;

/* ---- calls into the folders above ---------------------------------------------------- */

// The windows of the content GUI and the timeline editor; each answers
// its window's result (non-zero when it opened).
struct KELDCOM_GUI_HANDLERS {
    int32_t (*clipView)(uint32_t clip, KELDACM_CLIENT_INFO *info, uint32_t isNew);
    int32_t (*mateView)(uint32_t material, KELDACM_CLIENT_INFO *info);
    int32_t (*mconView)(uint32_t container, KELDACM_CLIENT_INFO *info, uint32_t isNew);
    int32_t (*tleView)(uint32_t project, KELDACM_CLIENT_INFO *info);
    // The project windows, their menus and the access-rights dialog
    // (comgui.h calls these and declines while they are empty).
    CPWIND *(*projectWindNew)(uint32_t project, KELDACM_CLIENT_INFO *info, uint32_t options);
    void *(*projectElementGet)(CPWIND *window);
    int32_t (*projectBinSelect)(void *element, const uint8_t *name, uint32_t bin);
    void (*menuAppendItem)(CPMENU *menu, const uint8_t *text, uint32_t command, uint32_t subMenu);
    int32_t (*remAxesDlg)(uint32_t thingType, uint32_t record, const uint8_t *name);
    // The destination-properties dialog on a command setup (8368 bytes,
    // its pane in the first word), edited in place.
    int32_t (*remEditDstProps)(uint8_t *setup, KELDACM_CLIENT_INFO *info, uint32_t flags);
};
extern KELDCOM_GUI_HANDLERS gKELDCOM_GUI_HANDLERS;

// Registers the hooks on the base 'KLDC' (user word 0), in their fixed
// order; the last registration's result.
int32_t KELDCOM_DB_INSTALL_HOOKS(void);
