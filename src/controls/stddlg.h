/*
 * stddlg.h -- CP_STDDLG_: the standard modal dialogs every part of the
 * workstation calls: alerts, yes/no questions, save before closing, the
 * dialogs that ask for a value, the list dialogs, and the window shake.
 *
 * Each dialog is one call that fills a record on its own stack, runs the
 * dialog (CP_DLG_DO) with the record as the window's user data and copies
 * the edited value back to the caller only when the dialog ends with OK.
 * Items are addressed by their index in the dialog's item list; item 1 is
 * the default button, item 2 the cancel button unless said otherwise.
 *
 * Dialog and item-list ids (all opened as dialogs, view kind flag 16):
 *   2003 save before closing   2004 alert and question   2008 date and time
 *   2009 string and text       2013 one list item        2015 object address
 *   2017 time slot             2028 duration             2038 several items
 *   2042 calendar date
 * String lists 2000, 2002, 2004 and 2017 hold their texts.
 *
 * Every call answers 0 at once when the application runs without a user
 * interface or the dialog window cannot be made; the caller's data stay
 * as they were.
 *
 * Main thread only.
 */
#pragma once
#include <cstdint>

#include "controls/popup.h"
#include "controls/rowview.h"
#include "controls/textfield.h"
#include "core/cpt.h"
#include "core/slots.h"
#include "draw/fonts.h"
#include "gui/wind.h"


// Alert record flags.
enum : uint32_t {
    CP_STDDLG_F_ALERT    = 0x1,   // one button
    CP_STDDLG_F_TIMED    = 0x2,   // closes itself at the deadline
    CP_STDDLG_F_TIMEOUT_NO = 0x4, // the time-out answers no
};

// The user data of dialog 2004, zero-filled before use.
struct CP_STDDLG_ALERT_REC {
    N_TN field;               // item 5
    const uint8_t *message;   // length-prefixed
    const uint8_t *prompt;    // never set by the entry points: the message is read-only
    uint32_t flags;           // CP_STDDLG_F_*
    CPT deadline;
    uint8_t buffer[256];      // a message built from a string list entry or a number
};

// text, or with text null entry `index` of string list `listID`, or with
// list 0 the number `index` in decimal. seconds > 0 closes the alert by
// itself after that many seconds. 1 when it ended with OK.
int32_t CP_STDDLG_ALERT(const uint8_t *text, int16_t listID, int32_t index, uint32_t seconds);
// 1 for yes (item 1), 0 for no (item 3). seconds > 0 closes it by itself;
// timeoutNo chooses no as the answer of the time-out.
int32_t CP_STDDLG_ASK_QUESTION(const uint8_t *text, uint32_t seconds, int32_t timeoutNo);
// 1 save, 2 do not save, 3 cancel; 0 when the dialog cannot run.
int32_t CP_STDDLG_ASK_DOC_CLOSE(const uint8_t *docName);
// string: length-prefixed, up to 255 characters, replaced by the edited
// text on OK; the prompt titles the group box. 1 on OK, 0 on cancel.
int32_t CP_STDDLG_ASK_STRING(uint8_t *string, const uint8_t *prompt);
// The same for a longer text in a multi-line field.
int32_t CP_STDDLG_ASK_TEXT(uint8_t *text, const uint8_t *prompt);

// Date and time dialog option flags: the editable parts.
enum : uint32_t {
    CP_STDDLG_DATE_YEAR = 0x01, CP_STDDLG_DATE_MONTH = 0x02, CP_STDDLG_DATE_DAY = 0x04,
    CP_STDDLG_DATE_HOURS = 0x08, CP_STDDLG_DATE_MINUTES = 0x10, CP_STDDLG_DATE_SECONDS = 0x20,
    CP_STDDLG_DATE_FRAMES = 0x40,
    CP_STDDLG_DATE_ALL = 0x7F, CP_STDDLG_DATE_TIME = 0x78,
};

// The user data of dialog 2008.
struct CP_STDDLG_DATE_REC {
    N_PU month;               // item 4
    N_TN year, day, time;     // items 3, 5, 7
    N_TN summary;             // item 6
    CPT edited;
    uint32_t flags;           // CP_STDDLG_DATE_*
    const uint8_t *title;
    CPT original;             // the caller's
};

// 1 on OK with *t replaced by the edited stamp, 0 on cancel (unchanged).
// An empty stamp (time word 0, day 0 or -1) starts from the clock.
int32_t CP_STDDLG_ASK_DATE(CPT *t, uint32_t flags, const uint8_t *title);

// The list dialogs' cell procedure: (drawing context, reference value,
// item, cell top << 16 | left, bottom << 16 | right, row-view flags). The
// pen already stands at the cell's left + 3, bottom - 3.
typedef void (*CP_STDDLG_LIST_PROC)(CPGDI *gdi, void *refValue, int32_t item, uint32_t topLeft,
                                    uint32_t bottomRight, uint32_t flags);

// The user data of dialogs 2013 and 2038.
struct CP_STDDLG_LIST_REC {
    N_RV rv;
    void *refValue;
    CP_STDDLG_LIST_PROC draw;
    uint16_t current;
    uint16_t count;
    uint8_t *bits;            // several items: bit i in byte i / 8 at i % 8, least significant first
    CP_CICON *check;          // several items: colour icon 2005
    const uint8_t *title;
};

// 1 when an item was chosen (written to *current when given), 0 on cancel
// or for a count of 0. A current item not below the count starts at 0. A
// title ending in ":" is drawn inside the window, any other is its title.
int32_t CP_STDDLG_ASK_LIST_ITEM(const uint8_t *title, uint16_t *current, uint16_t count, void *refValue,
                                CP_STDDLG_LIST_PROC draw);
// items: the address of the caller's memory block of u16 item numbers in
// ascending order (may hold null when *chosen is 0); on OK it is replaced
// by a new block of the marked items and *chosen set. 1 on OK, 0 on
// cancel, for no items, null addresses or a count without a block.
int32_t CP_STDDLG_ASK_LIST_MULTI_ITEMS(const uint8_t *title, uint16_t **items, uint16_t *chosen, uint16_t count,
                                       void *refValue, CP_STDDLG_LIST_PROC draw);

// The calendar pane on the pair (time word and day number of a CPT); flags
// and title are accepted and not used. 1 on OK with the pair replaced.
int32_t CP_STDDLG_ASK_CAL(CPT *pair, uint32_t flags, const uint8_t *title);
// The duration pane with the caller's flags and title. 1 on OK.
int32_t CP_STDDLG_ASK_DURATION(CPD *duration, uint32_t flags, const uint8_t *title);
// The time-slot editor (flags 0); the title (default string 2017/14) is
// the window's. 1 on OK with the slot copied back.
int32_t CP_STDDLG_ASK_SLOT(CPS *slot, uint32_t flags, const uint8_t *title);

// The colour picker at (100, 100): the colour edited in place; a null
// prompt is string 2002/1. Non-zero when the user accepted.
int32_t CP_STDDLG_ASK_COLOR(CP_RGB *colour, const uint8_t *prompt);
// url: OBJURL_SIZE bytes, replaced by the edited address on OK; the title
// (default string 2017/21) is the window's; mode 1 file, 2 folder.
int32_t CP_STDDLG_ASK_OBJURL(char *url, const uint8_t *title, int32_t mode);

// Shakes a window sideways, or up and down when vertical is not 0.
void CP_STDDLG_SHAKE(CPWIND *window, int32_t vertical);

// The hook of dialog 2004.
uint32_t _CP_STDDLG_ALERT_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                               uintptr_t b, void *userData);

uint32_t _CP_STDDLG_ASK_DOC_CLOSE_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                      uintptr_t b, void *userData);
uint32_t _CP_STDDLG_ASK_STRING_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                    uintptr_t b, void *userData);
uint32_t _CP_STDDLG_ASK_DATE_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                  uintptr_t b, void *userData);

uint32_t _CP_STDDLG_ASK_LIST_ITEM_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                      uintptr_t b, void *userData);
uint32_t _CP_STDDLG_ASK_LIST_MULTI_ITEMS_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index,
                                             CPELEMENT *element, uintptr_t b, void *userData);
uint32_t _CP_STDDLG_ASK_LIST_MULTI_ITEMS_CLEANUP(CPWIND *window, uint16_t *width, uint16_t *height);

uint32_t _CP_STDDLG_ASK_CAL_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                 uintptr_t b, void *userData);
uint32_t _CP_STDDLG_ASK_DURATION_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                      uintptr_t b, void *userData);
uint32_t _CP_STDDLG_ASK_SLOT_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                  uintptr_t b, void *userData);

uint32_t _CP_STDDLG_ASK_OBJURL_HOOK(CPWIND *window, int16_t msg, int16_t a, int16_t index, CPELEMENT *element,
                                    uintptr_t b, void *userData);

// Fills the lower layers' calls into the standard dialogs.
// The fonts' list question: one of `count` rows, each drawn by `row`.
int32_t _CP_STDDLG_ASK_FONT(const uint8_t *title, uint16_t *index, int32_t count, void *data, CP_FONTS_ROW_PROC row);
